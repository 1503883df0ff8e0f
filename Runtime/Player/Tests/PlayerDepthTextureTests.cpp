// A camera of the running player that asks for its depth textures gets them
// each frame, drawn between their hook points, and gives them back when it
// finishes. Runs the whole engine in a process of its own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/RenderLoop.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// Runs a one-camera scene with the render loop's camera hook swapped for a recorder, and compares
// what was bound at each hook point with a fixed list. The recorder notes the target, then passes
// the call on to the player's own hook, which is kept here and put back before shutdown. The notes
// gather over all frames and are not cleared, so the frame without depth textures has to add
// nothing before the two frames that ask for them.
void (*g_PlayerHook)(Camera&, int) = nullptr;
std::vector<std::string> g_HookTargets; // "<hook> <bound texture name> <format>"

void ObserveDepthHooks(Camera& camera, int hookPoint)
{
    // Points 0 to 3 surround the two depth textures; later points are passed on without a note.
    if (hookPoint <= 3)
    {
        const RenderTexture* active = RenderTexture::GetActive(0);
        // With nothing bound the note reads like "0 none -1", so a missing target shows up as a
        // mismatch in the list.
        g_HookTargets.push_back(std::to_string(hookPoint) + " " + (active != nullptr ? active->GetName() : "none") +
                                " " + std::to_string(active != nullptr ? int(active->GetColorFormat()) : -1));
    }
    // Called without a null test, so g_PlayerHook has to be set before this function is installed.
    g_PlayerHook(camera, hookPoint);
}

bool HasGlobalTexture(const char* name)
{
    // A negative index means that the name has no entry; this does not tell which texture the
    // entry holds.
    return GetShaderPassContext().properties.FindTexture(FastPropertyName::IndexOf(name)) >= 0;
}

int RenderDepthTexturesInThePlayer()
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
        ProcessCheck(PlayerLoadFirstScene() == nullptr, "the first scene loads");
        ProcessCheck(FindDepthNormalsShader() != nullptr,
                     "the built-in depth-normals shader loads and is supported on the device");
        // Entry 1 is the format the expected list below gives for the depth texture.
        ProcessCheck(GetGraphicsCapabilities().supportsRenderTextureFormat[1], "the device renders depth textures");

        dynamic_array<Camera*, kMemRenderer> cameras;
        GetRenderManager().GetAllCameras(cameras);
        ProcessCheck(cameras.size() == 1, "one camera");
        // With any other number of cameras the frames are skipped, but shutdown and the runtime's
        // clean-up still run.
        if (cameras.size() == 1)
        {
            PlayerLoop(false, true, nullptr);
            g_PlayerHook = GetRenderLoopServices().executeCameraHook;
            ProcessCheck(g_PlayerHook != nullptr, "the player runs the camera hooks");
            GetRenderLoopServices().executeCameraHook = &ObserveDepthHooks;
            PlayerLoop(false, true, nullptr);
            // The recorder adds a note even when nothing is bound, so an empty list means that
            // points 0 to 3 were not reached at all.
            ProcessCheck(g_HookTargets.empty(), "a camera that asks for nothing makes no depth texture");

            cameras[0]->SetDepthTextureMode(3);
            // Opened only now, so messages from start-up and the earlier frames do not count
            // against the two frames below.
            LogCapture log;
            for (int frame = 0; frame < 2; ++frame)
                PlayerLoop(false, true, nullptr);
            // Two frames of four notes each, in order. The last number is the colour format: 1 for
            // the depth texture, 0 for depth-normals.
            const std::vector<std::string> expected = {
                "0 Camera DepthTexture 1",       "1 Camera DepthTexture 1",
                "2 Camera DepthNormalsTexture 0", "3 Camera DepthNormalsTexture 0",
                "0 Camera DepthTexture 1",       "1 Camera DepthTexture 1",
                "2 Camera DepthNormalsTexture 0", "3 Camera DepthNormalsTexture 0",
            };
            ProcessCheck(g_HookTargets == expected, "each frame draws both textures between their hook points");
            ProcessCheck(HasGlobalTexture("_CameraDepthTexture") && HasGlobalTexture("_CameraDepthNormalsTexture") &&
                             HasGlobalTexture("_LastCameraDepthTexture"),
                         "the textures are the shaders' global camera textures");
            ProcessCheck(GetTempRenderTextureManager().GetTakenCount() == 0,
                         "the camera gives both back when it finishes");
            ProcessCheck(log.GetCount() == 0, "rendering them logs nothing");
            // Put back before PlayerCleanup, so shutdown meets the player's own hook.
            GetRenderLoopServices().executeCameraHook = g_PlayerHook;
        }
        ProcessCheck(PlayerCleanup(true), "shutdown");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}
}

TEST(PlayerDepthTexture, ACameraAskingForDepthTexturesGetsThemEachFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RenderDepthTexturesInThePlayer()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
