// The running player culls its cameras through the render loops' culling
// steps. Runs the whole engine in a process of its own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/RenderLoops/CullingGroup.h"
#include "Runtime/RenderLoops/LODGroupManager.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Writes a data folder whose first scene holds one camera, starts the engine in two steps, loads
// the scene and runs three frames, then reads back what culling left on the camera and in the two
// managers. The checks share one process, and the test at the end sees only its exit code and
// error output. PlayerCleanup comes before RuntimeCleanup.
int CullTheFirstScenesCamera()
{
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        dynamic_array<PlayerDataGameObject> roots;
        roots.push_back(PlayerDataGameObject{"Main Camera", {kClassTransform, kClassCamera}, {}});
        ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error, roots), "the data folder is written");
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        ProcessCheck(GetLODGroupManagerPtr() != nullptr && GetCullingGroupManagerPtr() != nullptr,
                     "the LOD group and culling group managers are made at start-up");
        ProcessCheck(PlayerLoadFirstScene() == nullptr, "the first scene loads");
        for (int i = 0; i < 3; ++i)
            PlayerLoop(false, true, nullptr);
        dynamic_array<Camera*, kMemRenderer> cameras;
        GetRenderManager().GetAllCameras(cameras);
        // The size is tested first, so cameras[0] is not read from an empty array. Exactly 3 also
        // means that loading the scene culled nothing by itself.
        ProcessCheck(cameras.size() == 1 && cameras[0]->GetCullCallCount() == 3, "the camera culled once per frame");
        ProcessCheck(GetLODGroupManagerPtr()->GetCameraDataCount() == 1, "culling filled the camera's LOD arrays");
        ProcessCheck(GetCullingGroupManagerPtr()->GetGroups().empty(), "no script makes culling groups");
        ProcessCheck(PlayerCleanup(true), "shutdown");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The block above has ended, so its strings and arrays are destroyed while the runtime still
    // exists.
    RuntimeCleanup();
    return FinishProcessChecks();
}
}

TEST(PlayerCulling, TheFirstScenesCameraCullsThroughTheRenderLoopSteps)
{
    // This style starts the test program afresh for the child, which therefore inherits no engine
    // state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CullTheFirstScenesCamera()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
