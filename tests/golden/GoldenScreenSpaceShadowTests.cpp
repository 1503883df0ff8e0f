// The golden scene in the running player: the sun's shadow map is collected
// into the screen-space shadow texture, read back right after the collection
// (the sun's light event 3). Under the cube it holds 0 (strength 1), in the
// open 1. Runs the whole engine in a process of its own.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/RenderLoops/RenderingCommandBuffer.h"
#include "Runtime/RenderLoops/Tests/Support/CommandBufferTestWriter.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// Counts failed checks instead of stopping at the first, so the run still reaches its shutdown and
// the total picks the exit code at the end.
int g_GoldenShadowFailures = 0;

void GoldenShadowCheck(bool condition, const std::string& what)
{
    if (!condition)
    {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        ++g_GoldenShadowFailures;
    }
}

// What the collection left in its target.
struct GoldenCollectedShadows
{
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// Filled by the callback during a frame and read after the frames are done. Each run of the
// callback overwrites the last one.
GoldenCollectedShadows g_Collected;

// Takes no target from its caller: it reads whatever is active when the event fires. The name is
// stored before the null test, so a run without a target reports "none".
void ReadCollectedShadows(int)
{
    const RenderTexture* target = RenderTexture::GetActive(0);
    g_Collected.name = target != nullptr ? target->GetName() : "none";
    if (target == nullptr)
        return;
    g_Collected.width = target->GetWidth();
    g_Collected.height = target->GetHeight();
    // Sized before the image is made, because the image points straight into this storage;
    // resizing it before the readback ends would leave that pointer dangling.
    g_Collected.rgba.assign(size_t(g_Collected.width) * size_t(g_Collected.height) * 4, 0);
    ImageReference image(g_Collected.width, g_Collected.height, g_Collected.width * 4, kTexFormatRGBA32,
                         g_Collected.rgba.data());
    // Empty pixels mark a failed readback, which CollectedAt turns into -1.
    if (!GetGfxDevice().ReadbackImage(image, 0, 0, g_Collected.width, g_Collected.height, 0, 0))
        g_Collected.rgba.clear();
}

// The red value of the collected texture where a world point lands.
int CollectedAt(const Camera& camera, const Vector3f& world)
{
    // Viewport coordinates are fractions of the view, so they scale by the texture's own size:
    // 0.25 across a width of 320 is column 80. The y is used without a flip, as row 0 of the
    // readback.
    const Vector3f viewport = camera.WorldToViewportPoint(world);
    const int x = int(viewport.x * float(g_Collected.width)), y = int(viewport.y * float(g_Collected.height));
    // -1 is neither 0 nor 255, so a point out of view or a missing readback fails both value
    // checks instead of passing as shadow.
    if (x < 0 || y < 0 || x >= g_Collected.width || y >= g_Collected.height || g_Collected.rgba.empty())
        return -1;
    return g_Collected.rgba[(size_t(y) * size_t(g_Collected.width) + size_t(x)) * 4];
}

int CollectShadowsInThePlayer()
{
    RuntimeInitialize();
    // The process id keeps runs at the same time out of each other's folder, which is deleted at
    // the end.
    const std::string bundle = std::filesystem::temp_directory_path().string() + "/GoldenScreenSpaceShadow." +
                               std::to_string(::getpid());
    // The built-in resources live in the application folder's data.
    std::filesystem::create_directories(bundle + "/Data");
    std::error_code copied;
    std::filesystem::copy_file(GOLDEN_BUILTIN_RESOURCES, bundle + "/Data/velmo default resources", copied);
    GoldenShadowCheck(!copied, "the built-in resources are beside the application");
    GoldenShadowCheck(PlayerInitEngineNoGraphics(GOLDEN_DATA_DIR, bundle.c_str()), "start-up without graphics");
    GoldenShadowCheck(PlayerInitEngineGraphics(), "start-up with graphics");
    GoldenShadowCheck(PlayerLoadFirstScene() == nullptr, "the golden scene loads");

    Transform* sunTransform = FindActiveTransformByPath("Sun");
    Light* sun = sunTransform != nullptr
                     ? ObjectCast<Light>(sunTransform->GetGameObject().FindComponentExactClassID(kClassLight))
                     : nullptr;
    dynamic_array<Camera*, kMemRenderer> cameras;
    GetRenderManager().GetAllCameras(cameras);
    GoldenShadowCheck(sun != nullptr, "the scene has its sun");
    GoldenShadowCheck(cameras.size() == 1, "one camera");
    if (sun != nullptr && cameras.size() == 1)
    {
        // The exact 0 expected under the cube depends on this strength.
        GoldenShadowCheck(sun->GetLightData().shadowStrength == 1.0f, "the sun's shadows are at full strength");
        RegisterRenderPluginCallback(&ReadCollectedShadows);
        CommandBufferTestWriter writer;
        // This 3 is only the callback's argument, which it ignores; the 3 given to Add below
        // chooses the light event.
        writer.RunPluginCallback(&ReadCollectedShadows, 3);
        RenderingCommandBuffer* buffer = new RenderingCommandBuffer("Read the collected shadows");
        buffer->SetData(writer.bytes.data(), writer.bytes.size());
        GetLightCommandBuffers(sun->GetInstanceID()).Add(3, *buffer);
        buffer->Release();
        // The buffer is attached before these frames, so the collection runs with it in place; the
        // values checked are those of the last callback run.
        for (int frame = 0; frame < 2; ++frame)
            PlayerLoop(false, true, nullptr);

        // Also fails if the callback never ran, since the name is then still empty.
        GoldenShadowCheck(g_Collected.name == "Screenspace ShadowMap",
                          "the sun's event 3 runs on the collected texture, not on " + g_Collected.name);
        GoldenShadowCheck(!g_Collected.rgba.empty(), "the collected texture reads back");
        // The cube's shadow on the plane, left of the cube and in view; the
        // plane further left lies in the open.
        const Camera& camera = *cameras[0];
        const int shadowed = CollectedAt(camera, Vector3f(-1.9f, 0.0f, 0.5f));
        const int open = CollectedAt(camera, Vector3f(-2.6f, 0.0f, 0.5f));
        // Compared exactly, with no tolerance: the red byte is 0 for full shadow and 255 for 1.
        GoldenShadowCheck(shadowed == 0, "under the cube the collected value is 0, not " + std::to_string(shadowed));
        GoldenShadowCheck(open == 255, "in the open it is 1, not " + std::to_string(open));
        UnregisterRenderPluginCallback(&ReadCollectedShadows);
    }
    GoldenShadowCheck(PlayerCleanup(true), "shutdown");
    std::error_code ignored;
    std::filesystem::remove_all(bundle, ignored);
    RuntimeCleanup();
    // Goes to stderr because the death test matches its pattern against that stream.
    std::fprintf(stderr, g_GoldenShadowFailures == 0 ? "SHADOWS OK\n" : "SHADOWS FAILED\n");
    return g_GoldenShadowFailures == 0 ? 0 : 1;
}
} // namespace

TEST(GoldenScreenSpaceShadow, TheCollectedTextureIsZeroUnderTheCubeAndOneInTheOpen)
{
    // This style starts the test binary afresh for the child instead of only forking, so the
    // engine does not inherit a half-copied set of threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The counter lives in the child, so the parent judges by exit code and text, and both must
    // match.
    EXPECT_EXIT(std::exit(CollectShadowsInThePlayer()), testing::ExitedWithCode(0), "SHADOWS OK");
}
