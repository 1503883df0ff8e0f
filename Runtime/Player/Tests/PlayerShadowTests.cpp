// The running player prepares shadows through its camera's culling: a sun
// with hard shadows over a strand gets its shadow cull data and caster
// lists every frame; the same sun lights the sky. Runs the whole engine in a
// process of its own.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/ShadowedLights.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// Runs a complete engine lifecycle per test in a child process: a data folder with a camera, a sun
// and a strand is written, the player starts from it and runs three loops, and the last camera
// shadow report is checked after each one. The sky's light parameters are then compared with the
// sun before shutdown. The configuring callback receives nothing but a component, so
// RunShadowedFrames hands it the shadow choice through this global, which must be set before the
// folder is written.
bool g_SunCastsShadows = true;

// The sun looks down the camera's view; the strand stands five units ahead.
void ConfigurePlayerShadowScene(Component& component)
{
    if (Light* light = ObjectCast<Light>(&component))
    {
        light->SetType(kLightDirectional);
        light->SetShadowType(g_SunCastsShadows ? kLightShadowsHard : kLightShadowsNone);
        // The tilt matters to the sky check: an unrotated light has its forward on +z, which could
        // not be told from a fixed default direction.
        if (Transform* transform = light->GetGameObject().GetTransformComponent())
            transform->SetLocalEulerAngles(Vector3f(50.0f, -30.0f, 0.0f));
    }
    GameObject* gameObject = component.GetGameObjectPtr();
    // The name must match the one given to the third root in RunShadowedFrames, or the strand is
    // not moved.
    if (gameObject != nullptr && std::string(gameObject->GetName()) == "Strand")
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(0, 0, 5));
}

// Adapts BuildStrandMesh to the buildMesh callback, which supplies the mesh alone.
void BuildPlayerShadowStrand(Mesh& mesh)
{
    BuildStrandMesh(mesh, 8);
}

// The scene's render settings name no sun of their own: the directional
// light is theirs, and the sky is lit with its colour from its direction.
void CheckTheSkySeesTheSun()
{
    Light* sun = nullptr;
    // Keeps the last light listed, which is enough because the scene holds a single one; an empty
    // list leaves null.
    for (Light* light : GetLightList())
        sun = light;
    const RenderSettings* settings = GetRenderSettingsPtr();
    ProcessCheck(sun != nullptr && settings != nullptr && settings->GetSun() == sun->GetInstanceID(),
                 "the render settings take the scene's directional light as their sun");
    // A failed check does not end the function, so the null sun has to be caught here before it is
    // dereferenced.
    if (sun == nullptr || !HasMainThreadGfxDevice())
        return;
    int color = -1, position = -1;
    ProcessCheck(FindBuiltinVectorParam("_LightColor0", color) && FindBuiltinVectorParam("_WorldSpaceLightPos0", position),
                 "the sky's light parameters exist");
    // Must run before the vectors are read, as the comparisons below are about the values it sets.
    SetSkyboxLightingProperties(GetGfxDevice());
    const Vector4f* vectors = GetGfxDevice().GetBuiltinParamValues().vectors;
    const SharedLightData& data = sun->GetLightData();
    const ColorRGBAf& shaderColor = data.shaderColor;
    // The test for red above zero keeps a black light from matching a parameter that was never
    // filled.
    ProcessCheck(shaderColor.r > 0.0f && vectors[color] == Vector4f(shaderColor.r, shaderColor.g, shaderColor.b, shaderColor.a),
                 "the sky's light colour is the sun's");
    // Forward is the way the light shines; the sky wants the way back to it, hence the negation.
    const Vector3f toward = -data.forward;
    const Vector4f& p = vectors[position];
    // A w of 0 marks a direction rather than a point. With the angles 50 and -30, toward.z is
    // -(cos 50 * cos 30), about -0.56, so the last term is about 0.44 and passes; an unrotated sun
    // would give 0 and fail.
    ProcessCheck(std::fabs(p.x - toward.x) < 1e-5f && std::fabs(p.y - toward.y) < 1e-5f && std::fabs(p.z - toward.z) < 1e-5f &&
                     p.w == 0.0f && std::fabs(toward.z + 1.0f) > 0.1f,
                 "the sky's light direction is the sun's (0, 0, -1) in the world");
}

int RunShadowedFrames(bool sunCastsShadows, int expectedLights)
{
    g_SunCastsShadows = sunCastsShadows;
    // The block below ends before RuntimeCleanup, so the engine strings and arrays in it are
    // destroyed while the runtime is still up.
    RuntimeInitialize();
    {
        const std::string folder = MakeTempFolder();
        const std::string dataFolder = folder + "/Data";
        core_string error;
        dynamic_array<PlayerDataGameObject> roots(3);
        roots[0].name = "Main Camera";
        roots[0].componentClassIDs.push_back(kClassCamera);
        roots[1].name = "Sun";
        roots[1].componentClassIDs.push_back(kClassLight);
        roots[2].name = "Strand";
        roots[2].componentClassIDs.push_back(kClassSkinnedMeshRenderer);
        roots[2].buildMesh = &BuildPlayerShadowStrand;
        PlayerDataOptions options;
        options.configureComponent = &ConfigurePlayerShadowScene;
        ProcessCheck(WritePlayerDataFolder(dataFolder.c_str(), error, roots, options), "the data folder is written");
        ProcessCheck(PlayerInitEngineNoGraphics(dataFolder.c_str(), folder.c_str()), "start-up without graphics");
        ProcessCheck(PlayerInitEngineGraphics(), "start-up with graphics");
        ProcessCheck(PlayerLoadFirstScene() == nullptr, "the first scene loads");
        Shader* collect = ObjectCast<Shader>(GetBuiltinResource(kClassShader, "Internal-PrePassCollectShadows.shader"));
        ProcessCheck(collect != nullptr && collect->IsSupported(), "the collection shader loads and compiles");
        const Prismal::RuntimeShader* runtime = collect != nullptr ? collect->GetRuntimeShader() : nullptr;
        // The count is tested first, so subshader 1 is not asked for unless it exists.
        ProcessCheck(runtime != nullptr && runtime->GetSubShaderCount() == 2 &&
                         Prismal::FindShaderTag(runtime->GetSubShader(1).GetTags(), GetShaderTagID("ShadowmapFilter")) ==
                             GetShaderTagID("PCF_5x5"),
                     "the collection shader's second subshader filters 5 x 5");
        for (int i = 0; i < 3; ++i)
        {
            PlayerLoop(false, true, nullptr);
            const CameraShadowReport& report = GetLastCameraShadowReport();
            ProcessCheck(report.shadowedLights == expectedLights, "the culled camera's shadowed lights");
            // Both sides must agree: one expected light needs at least one caster, and zero
            // expected lights need zero casters.
            ProcessCheck((report.casters > 0) == (expectedLights > 0), "the strand is culled as the sun's caster");
        }
        // Has to come before PlayerCleanup, since it reads the live light, render settings and
        // device.
        CheckTheSkySeesTheSun();
        ProcessCheck(PlayerCleanup(true), "shutdown");
        // With an error code, a failed removal does not throw and leaves the test result alone.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RuntimeCleanup();
    return FinishProcessChecks();
}
}

TEST(PlayerShadows, TheCamerasCullingPreparesTheSunsShadowsEveryFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-executes the test binary for the child, so the engine starts in a
    // fresh process. The check result becomes the exit code, and the text must also appear on
    // stderr.
    EXPECT_EXIT(std::exit(RunShadowedFrames(true, 1)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}

TEST(PlayerShadows, ASunWithoutShadowsPreparesNone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sky check still runs here: a sun without shadows must light the sky all the same.
    EXPECT_EXIT(std::exit(RunShadowedFrames(false, 0)), testing::ExitedWithCode(0), "LIFECYCLE OK");
}
