// The player opening the UI library from the data folder's "Managed" folder,
// listed after the engine's assembly, and a scene behaviour using its
// classes: a click up a parent chain, a tween on the frame clock and the
// canvases' will-render event raised by the frame loop.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Classes/Tests/PlayerProcessOutput.h"
#include "Runtime/Player/Player.h"
#include "Runtime/ScriptHost/ScriptManager.h"
#include "Runtime/Scripting/ScriptingLookup.h"
#include "tools/DataBuilder/PlayerDataWriter.h"


TEST(UIPlayer, SceneBehaviourFindsTheUILibrarysClasses)
{
    RuntimeInitialize();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("UIPlayer." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::filesystem::path dataFolder = folder / "Data";
    {
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(1);
        roots[0].name = "UI probe";
        roots[0].scripts.push_back({"UIPlayerProbe", "VelmoSample", "UIPlayerProbe.dll", {}});
        PlayerDataOptions options;
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.dll");
        options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY_DIR "/VelmoEngine.UI.dll");
        options.scriptAssemblies.push_back(UI_PLAYER_PROBE_ASSEMBLY);
        ASSERT_TRUE(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options)) << error.c_str();
    }
    RuntimeCleanup();
    const PlayerRun run =
        RunPlayerCommand(std::string(VELMO_PLAYER_PATH) + " -dataFolder " + dataFolder.string() + " -frames 20 2>&1");
    std::filesystem::remove_all(folder);
    const std::string& output = run.output;
    EXPECT_EQ(run.exitStatus, 0) << output;

    EXPECT_NE(output.find("ui probe: click received by button"), std::string::npos) << output;
    EXPECT_NE(output.find("ui probe: handled by button"), std::string::npos) << output;
    EXPECT_NE(output.find("ui probe: tween ended"), std::string::npos) << output;
    EXPECT_NE(output.find("ui probe: will render raised"), std::string::npos) << output;
}

// The sample data the data builder writes carries the UI library, listed
// right after the engine's assembly, and the started player opens it.
int CheckSampleDataAssemblies()
{
    RuntimeInitialize();
    const std::filesystem::path data(VELMO_SAMPLE_DATA_PATH);
    int status = 1;
    if (PlayerInitEngineNoGraphics(data.c_str(), data.parent_path().c_str()) && PlayerInitEngineGraphics())
    {
        const ScriptManager* manager = GetScriptManagerPtr();
        const bool listed = manager != nullptr && manager->GetAssemblyNames().size() >= 2 &&
                            manager->GetAssemblyNames()[0] == "VelmoEngine.dll" &&
                            manager->GetAssemblyNames()[1] == "VelmoEngine.UI.dll";
        const bool opened = FindManagedClass("VelmoEngine.UI.dll", "VelmoEngine.UI", "EventDispatch") != nullptr;
        std::fprintf(stderr, "listed %d opened %d\n", listed, opened);
        status = listed && opened ? 0 : 1;
        PlayerCleanup(true);
    }
    RuntimeCleanup();
    return status;
}

TEST(UIPlayer, SampleDataListsTheUILibraryAfterTheEngine)
{
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(VELMO_SAMPLE_DATA_PATH) / "Managed" / "VelmoEngine.UI.dll"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CheckSampleDataAssemblies()), testing::ExitedWithCode(0), "listed 1 opened 1");
}
