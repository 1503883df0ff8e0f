// The player with -force-metal: the second GPU API's device is created and
// the sample scene's frames go into its recording stand-in, one committed
// command buffer per frame with its passes, draws and the presented drawable;
// and what the device asks of the shell when it is created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "Classes/DeviceInfo.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

namespace
{
std::string RunPlayer(const std::string& arguments, const std::string& name)
{
    const std::string output =
        (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".txt")).string();
    const std::string command = std::string("'") + VELMO_PLAYER_PATH + "' -dataFolder '" + VELMO_SAMPLE_DATA_PATH +
                                "' -frames 3 -screenSize 320x240 " + arguments + " > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    std::filesystem::remove(output);
    EXPECT_EQ(status, 0) << command << "\n" << text.str();
    return text.str();
}

TEST(PlayerMetalFrame, ForcedMetalRecordsEveryFramesPassesAndPresents)
{
    const std::string text = RunPlayer("-force-metal", "PlayerMetalFrame");
    EXPECT_NE(text.find("Initializing Metal device caps"), std::string::npos) << text;
    const size_t at = text.find("VelmoPlayer: Metal: ");
    ASSERT_NE(at, std::string::npos) << text;
    int buffers = 0, passes = 0, draws = 0, presents = 0, refused = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + at,
                          "VelmoPlayer: Metal: %d command buffers, %d render passes, %d draws, %d drawables presented, "
                          "%d calls refused",
                          &buffers, &passes, &draws, &presents, &refused),
              5)
        << text;
    // The sample scene's sprite and strand, each frame, through the programs
    // of the second API the builtin shaders carry.
    EXPECT_GE(draws, 2 * 3) << text;
    EXPECT_EQ(refused, 0) << "the stand-in refused calls";
    EXPECT_GE(buffers, 3) << "one committed command buffer per frame";
    EXPECT_GE(passes, 3) << "the camera's clear opens a pass each frame";
    EXPECT_GE(presents, 3) << "each frame presents its drawable";
    EXPECT_EQ(text.find("OPENGL LOG"), std::string::npos) << "no OpenGL ES device is made";
}

TEST(PlayerMetalFrame, WithoutTheArgumentThePlayerKeepsOpenGLES)
{
    const std::string text = RunPlayer("", "PlayerDefaultAPI");
    EXPECT_EQ(text.find("VelmoPlayer: Metal:"), std::string::npos) << text;
    EXPECT_EQ(text.find("Initializing Metal device caps"), std::string::npos) << text;
    EXPECT_NE(text.find("OPENGL LOG: Creating OpenGL"), std::string::npos) << text;
}
}

// Creating the device sets up the main display's surface through the shell,
// on the layer the view then shows, and takes the memory figure from the shell.
TEST(MetalShellHost, DeviceCreationSetsUpTheMainDisplayThroughTheShell)
{
    ResetShellFlags();
    DisplayManager::Destroy(); // what an earlier test left
    VelmoForceSelectedRenderingAPIForTests(apiMetal);
    auto view = std::make_unique<UIView>(UIScreen::MainScreen().Bounds());
    auto window = std::make_unique<UIWindow>(UIScreen::MainScreen().Bounds());
    DisplayConnection* main = DisplayManager::Instance().MainDisplay();
    ASSERT_NE(main, nullptr);
    main->CreateWithWindowAndView(window.get(), view.get());
    ASSERT_EQ(main->Surface(), nullptr);

    InstallMetalShellHost();
    GetMetalHostServices().initMainDisplayRendering();
    VelmoDisplaySurfaceMTL* surface = main->SurfaceMTL();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->api, apiMetal);
    EXPECT_NE(surface->layer, nullptr);
    EXPECT_EQ(surface->device, VelmoGetMetalDevice());
    GetMetalHostServices().initMainDisplayRendering();
    EXPECT_EQ(main->SurfaceMTL(), surface) << "a second call keeps the surface";
    EXPECT_EQ(GetMetalHostServices().getPhysicalMemoryMB, &GetPhysicalMemoryMB) << "the device's memory figure";

    SetMetalHostServices(nullptr);
    DisplayManager::Destroy();
    VelmoForceSelectedRenderingAPIForTests(apiNone);
}
