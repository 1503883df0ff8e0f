// A realtime reflection probe captured in the running player on Mesa: a
// quad turned to face the probe from +X shows in face 0 only, every other
// face holds the probe's background colour.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

namespace
{
// RGBA of the face's pixels at mip 0.
std::vector<ColorRGBA32> ReadFace(RenderTexture* cube, int face)
{
    // The faces of a cube map are square, so the width serves for both edges, for the copy and for
    // the returned rows.
    const int size = cube->GetWidth();
    Texture2D* copy = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    copy->ResetToDefaults();
    // Sized before the texture is set up, so the caller gets size * size entries to index even
    // when InitTexture fails.
    std::vector<ColorRGBA32> pixels(size_t(size) * size);
    if (copy->InitTexture(size, size, kTexFormatARGB32, 0))
    {
        // ReadPixels copies from the current render target, so the wanted face has to be bound
        // first. The target is unbound again afterwards, which keeps later drawing out of the
        // cube.
        RenderTexture::MakeCurrentTarget(cube, 0, face);
        copy->ReadPixels(0, 0, 0, size, size, 0, 0, false, false);
        copy->GetPixels32(0, pixels.data(), size * size);
        RenderTexture::MakeCurrentTarget(nullptr);
    }
    DestroySingleObject(copy);
    return pixels;
}

bool IsBackground(const ColorRGBA32& c)
{
    // The probe clears to blue, which is (0, 0, 255) in bytes. Two steps of rounding are accepted:
    // (2, 0, 253) still counts as background, (3, 0, 255) does not. Alpha is not looked at.
    return c.r < 3 && c.g < 3 && c.b > 252;
}

int CaptureRealtimeProbe()
{
    // The runtime brackets everything else. The inner block ends before RuntimeCleanup, so the
    // engine string and the probe are destroyed while the runtime still exists.
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error), "the data folder is written");
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        PlayerLoadFirstScene();
        PlayerLoop(false, true, nullptr);

        // The built-in quad with the built-in sprite material three units
        // along +X from the probe, turned to face it.
        const Vector3f probePosition(100.0f, 0.0f, 0.0f);
        Object* mesh = GetBuiltinResource(kClassMesh, "Quad.fbx");
        Object* material = GetBuiltinResource(kClassMaterial, "Sprites-Default.mat");
        ProcessCheck(mesh != nullptr && material != nullptr, "the built-in quad and sprite material load");
        // Tested again although the check above has noted the failure: the checks go on after a
        // failed one, and the code below would dereference null.
        if (mesh != nullptr && material != nullptr)
        {
            GameObject* quad = CreateGameObject("Probe Quad", "Transform", "MeshFilter", "MeshRenderer", nullptr);
            MeshFilter* filter = dynamic_cast<MeshFilter*>(quad->FindComponentExactClassID(kClassMeshFilter));
            filter->SetSharedMesh(mesh->GetInstanceID());
            MeshRenderer* renderer = dynamic_cast<MeshRenderer*>(quad->FindComponentExactClassID(kClassMeshRenderer));
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, material->GetInstanceID());
            Transform* transform = quad->GetTransformComponent();
            // Puts the quad at x = 103. If the mesh is one unit wide, scale 3 makes it reach 1.5
            // to each side at distance 3, where a 90 degree face reaches 3. It then covers the
            // middle half of the face and leaves the corners free.
            transform->SetPosition(probePosition + Vector3f(3.0f, 0.0f, 0.0f));
            transform->SetRotation(Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f)); // 90 degrees about y
            transform->SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
        }
        PlayerLoop(false, true, nullptr);

        // Lives on the stack while the probe list works with its address, so it has to be removed
        // from the list before this block ends.
        ReflectionProbe probe;
        probe.mode = kReflectionProbeRealtime;
        probe.resolution = 16;
        probe.hdr = false;
        probe.clearFlags = 2; // solid colour
        probe.backgroundColor = ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f);
        probe.position = probePosition;
        probe.nearClip = 0.1f;
        probe.farClip = 50.0f;
        ReflectionProbes& probes = GetReflectionProbes();
        // Answers yes for this run, so that the realtime capture is let through. It is cleared
        // again before shutdown.
        GetReflectionProbeServices().realtimeProbesAllowed = [] { return true; };
        probes.AddProbe(&probe);
        // One request followed by a single Update: the check after it demands that nothing is
        // pending by then.
        probes.RenderProbe(probe, 2, 0, true);
        probes.Update();
        ProcessCheck(!probe.pending && probe.hasRealtimeTexture && probe.realtimeTexture != nullptr,
                     "the full update finished in one update");
        if (probe.realtimeTexture != nullptr)
        {
            for (int face = 0; face < 6; ++face)
            {
                const std::vector<ColorRGBA32> pixels = ReadFace(probe.realtimeTexture, face);
                // Row 8, column 8 of a face 16 pixels wide, index 136. The numbers follow from the
                // resolution given to the probe and have to change with it.
                const ColorRGBA32 centre = pixels[8 * 16 + 8];
                const ColorRGBA32 corner = pixels[0];
                if (face == 0)
                {
                    ProcessCheck(!IsBackground(centre), "face +X shows the quad at its centre");
                    ProcessCheck(IsBackground(corner), "face +X keeps the background around the quad");
                }
                else
                    ProcessCheck(IsBackground(centre) && IsBackground(corner), "other faces hold the background");
            }
        }
        // Taken off the list first, so that the list no longer refers to the probe when its
        // texture is destroyed.
        probes.RemoveProbe(&probe);
        DestroySingleObject(probe.realtimeTexture);
        GetReflectionProbeServices().realtimeProbesAllowed = nullptr;
        ProcessCheck(PlayerCleanup(true), "shutdown");
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}

TEST(PlayerReflectionProbe, RealtimeCaptureShowsTheQuadInFaceZeroOnly)
{
    // The threadsafe style starts the test program anew for the child instead of only forking,
    // which suits an engine that runs threads. The child passes when it exits with 0 and its
    // stderr holds the expected text.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CaptureRealtimeProbe()), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
} // namespace
