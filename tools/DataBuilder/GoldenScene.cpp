/*
 * Builds one fixed scene as a recipe and hands it to WritePlayerDataFolder, which calls back into
 * the functions here while it writes. The calls share s_Golden: MakeGoldenAssets stores the
 * instance IDs of its materials, and the component and settings callbacks read them, so the IDs
 * count only once the assets exist. Objects, placements and materials are joined by the game
 * object's name, because a callback gets nothing but the component. The state is set when a write
 * starts and cleared when it ends, so only one write can run at a time.
 */
#include "tools/DataBuilder/GoldenScene.h"

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const char kLitShader[] = "Golden-Lit.shader";
const char kTransparentShader[] = "Golden-Transparent.shader";
const char kSkyboxShader[] = "Golden-Skybox.shader";

// What the configure callbacks (plain functions) read while the folder is written.
struct GoldenState
{
    GoldenSceneOptions options;
    // All 0 until MakeGoldenAssets reaches its end; if a material could not be made they stay 0
    // together, never half filled.
    InstanceID planeMaterial = 0, cubeMaterial = 0, sphereMaterial = 0, quadMaterial = 0, skyMaterial = 0;
};
GoldenState s_Golden;

// Where a mesh object stands and which material it wears, found by the game object's name. The
// material is a pointer to a GoldenState member, since no material has an instance ID yet when
// this table is filled; the ID is read when the renderer is configured.
struct Placement
{
    const char* name;
    Vector3f position;
    Vector3f euler;
    Vector3f scale;
    InstanceID GoldenState::*material;
};

// The order is tied to WriteGoldenDataFolder: entry i describes scene[3 + i], whose mesh comes
// from builders[i]. The glass must stay last, because leaving it out is done by dropping the last
// object.
const Placement kPlacements[] = {
    {"Plane", Vector3f(0, 0, 0), Vector3f(-90, 0, 0), Vector3f(12, 12, 1), &GoldenState::planeMaterial},
    {"Cube", Vector3f(-1.0f, 0.5f, 0), Vector3f(0, 30, 0), Vector3f(1, 1, 1), &GoldenState::cubeMaterial},
    {"Sphere", Vector3f(1.3f, 0.6f, 0.4f), Vector3f(0, 0, 0), Vector3f(1.2f, 1.2f, 1.2f), &GoldenState::sphereMaterial},
    {"Glass", Vector3f(-0.8f, 0.7f, -1.3f), Vector3f(0, 0, 0), Vector3f(1.2f, 1.2f, 1), &GoldenState::quadMaterial},
};

// The pixels must hold size * size entries. The texture is appended to the assets, which the
// writer later adopts and deletes; on null nothing was appended.
Texture2D* MakeTexture(const char* name, int size, const std::vector<ColorRGBA32>& pixels, dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    texture->InitTexture(size, size, kTexFormatRGBA32, 0);
    texture->SetPixels32(0, pixels.data(), int(pixels.size()));
    texture->SetName(name);
    // Texels stay sharp and the edges do not wrap: the checks read whole texels.
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    assets.push_back(texture);
    return texture;
}

// An 8x8 checker of light and dark squares.
std::vector<ColorRGBA32> CheckerPixels()
{
    std::vector<ColorRGBA32> pixels(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pixels[size_t(y) * 8 + x] = ((x + y) & 1) != 0 ? ColorRGBA32(230, 230, 220, 255) : ColorRGBA32(90, 100, 120, 255);
    return pixels;
}

// A 4x4 gradient of the tint, brighter towards the top row (the last).
std::vector<ColorRGBA32> GradientPixels(const ColorRGBA32& tint)
{
    std::vector<ColorRGBA32> pixels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Runs from 150 at (0, 0) to 150 + 75 + 15 = 240 at (3, 3), so the scaled channel
            // never leaves a byte. A tint channel of 120 becomes 70 in the first texel and 112 in
            // the last.
            const int scale = 150 + y * 25 + x * 5;
            pixels[size_t(y) * 4 + x] = ColorRGBA32(uint8_t(tint.r * scale / 255), uint8_t(tint.g * scale / 255),
                                                    uint8_t(tint.b * scale / 255), tint.a);
        }
    return pixels;
}

Material* MakeMaterial(const char* name, const char* shaderRow, dynamic_array<Object*>& assets)
{
    Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    if (material == nullptr)
        return nullptr;
    material->ResetToDefaults();
    material->SetName(name);
    material->SetShader(PPtr<Shader>::FromInstanceID(PlayerDataBuiltinStandIn(shaderRow)).Get());
    assets.push_back(material);
    return material;
}

// Saved values: the shader is a stand-in while writing, so they go straight
// into the stored property maps.
void SetColor(Material& material, const char* name, const ColorRGBAf& color)
{
    material.GetSavedProperties().m_Colors[FastPropertyName(FastPropertyName::IndexOf(name))] = color;
}

void SetTexture(Material& material, const char* name, const Texture2D* texture)
{
    // A null texture leaves a reference of 0, so callers can pass on what MakeTexture returned
    // without a check.
    material.GetSavedProperties().m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf(name))].m_Texture.instanceID =
        texture != nullptr ? texture->GetInstanceID() : 0;
}

// The order of creation is the order in the scene file: the checker gets path ID 1, the white
// gradient 2, the five materials 3 to 7 and the sky faces 8 to 13. Another order changes the bytes
// written.
void MakeGoldenAssets(dynamic_array<Object*>& assets)
{
    Texture2D* checker = MakeTexture("Golden Checker", 8, CheckerPixels(), assets);
    Texture2D* white = MakeTexture("Golden White", 4, GradientPixels(ColorRGBA32(255, 255, 255, 255)), assets);

    Material* plane = MakeMaterial("Golden Plane", kLitShader, assets);
    Material* cube = MakeMaterial("Golden Cube", kLitShader, assets);
    Material* sphere = MakeMaterial("Golden Sphere", kLitShader, assets);
    Material* quad = MakeMaterial("Golden Glass", kTransparentShader, assets);
    Material* sky = MakeMaterial("Golden Sky", kSkyboxShader, assets);
    if (plane == nullptr || cube == nullptr || sphere == nullptr || quad == nullptr || sky == nullptr)
        return;
    SetTexture(*plane, "_MainTex", checker);
    SetColor(*plane, "_Color", ColorRGBAf(1, 1, 1, 1));
    SetTexture(*cube, "_MainTex", white);
    SetColor(*cube, "_Color", ColorRGBAf(0.9f, 0.35f, 0.3f, 1));
    SetTexture(*sphere, "_MainTex", white);
    SetColor(*sphere, "_Color", ColorRGBAf(0.3f, 0.6f, 0.95f, 1));
    SetTexture(*quad, "_MainTex", white);
    SetColor(*quad, "_Color", ColorRGBAf(0.3f, 1.0f, 0.4f, 0.5f));

    // Each sky face its own tint, so a frame shows which face it looks at.
    static const char* const kFaces[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
    static const ColorRGBA32 kTints[6] = {{120, 170, 255, 255}, {255, 200, 120, 255}, {200, 120, 255, 255},
                                          {120, 255, 200, 255}, {90, 130, 255, 255},  {110, 90, 70, 255}};
    for (int face = 0; face < 6; ++face)
    {
        const std::string name = std::string("Golden Sky ") + kFaces[face];
        SetTexture(*sky, kFaces[face], MakeTexture(name.c_str(), 4, GradientPixels(kTints[face]), assets));
    }
    s_Golden.planeMaterial = plane->GetInstanceID();
    s_Golden.cubeMaterial = cube->GetInstanceID();
    s_Golden.sphereMaterial = sphere->GetInstanceID();
    s_Golden.quadMaterial = quad->GetInstanceID();
    s_Golden.skyMaterial = sky->GetInstanceID();
}

// Called for an engine component right after it joined its game object, so the owner's name is
// known. The Transform and the Camera of one object arrive in separate calls, and each block acts
// only on the type it casts to. Script behaviours are not passed here.
void ConfigureGoldenComponent(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    const char* name = gameObject != nullptr ? gameObject->GetName() : "";
    Transform* transform = ObjectCast<Transform>(&component);
    if (Camera* camera = ObjectCast<Camera>(&component))
    {
        camera->SetClearFlags(kCameraClearSkybox);
        camera->SetDepth(0.0f);
        camera->SetFar(40.0f);
        // Deferred wins when both options are set; with neither, the camera renders forward.
        camera->SetRenderingPath(s_Golden.options.deferred  ? kRenderPathDeferredShading
                                 : s_Golden.options.prePass ? kRenderPathLegacyDeferred
                                                            : kRenderPathForward);
    }
    if (Light* light = ObjectCast<Light>(&component))
    {
        const bool sun = std::strcmp(name, "Sun") == 0;
        light->SetType(sun ? kLightDirectional : kLightPoint);
        light->SetColor(sun ? ColorRGBAf(1.0f, 0.95f, 0.85f, 1.0f) : ColorRGBAf(1.0f, 0.6f, 0.2f, 1.0f));
        light->SetIntensity(sun ? 1.0f : 1.5f);
        light->SetRange(5.0f);
        light->SetShadowType(sun ? kLightShadowsHard : kLightShadowsNone);
        light->SetRenderMode(kLightRenderModeImportant);
    }
    if (transform != nullptr && std::strcmp(name, "Main Camera") == 0)
    {
        transform->SetLocalPosition(Vector3f(0.0f, 2.6f, -7.0f));
        transform->SetLocalEulerAngles(Vector3f(14.0f, 0.0f, 0.0f));
    }
    if (transform != nullptr && std::strcmp(name, "Sun") == 0)
        transform->SetLocalEulerAngles(Vector3f(55.0f, -40.0f, 0.0f));
    if (transform != nullptr && std::strcmp(name, "Lamp") == 0)
        transform->SetLocalPosition(Vector3f(2.5f, 1.2f, -1.5f));
    // The camera and the lights have no entry and pass through unchanged. A mesh object comes here
    // once per component: its Transform takes the placement, its renderer the material, its
    // MeshFilter nothing.
    for (const Placement& placement : kPlacements)
    {
        if (std::strcmp(name, placement.name) != 0)
            continue;
        if (transform != nullptr)
        {
            transform->SetLocalPosition(placement.position);
            transform->SetLocalEulerAngles(placement.euler);
            transform->SetLocalScale(placement.scale);
        }
        if (Renderer* renderer = ObjectCast<Renderer>(&component))
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, s_Golden.*placement.material);
        }
    }
}

// Called for the global managers and later for the scene's own render settings; a type without a
// block here keeps what it had.
void ConfigureGoldenSettings(Object& settings)
{
    // The sun's shadow is collected in screen space: the forward camera
    // makes a depth texture for it.
    if (GraphicsSettings* graphics = ObjectCast<GraphicsSettings>(&settings))
        graphics->SetUseScreenSpaceShadows(true);
    if (RenderSettings* render = ObjectCast<RenderSettings>(&settings))
    {
        render->m_Fog = s_Golden.options.fog;
        render->m_FogMode = kFogModeLinear;
        render->m_FogColor = ColorRGBAf(0.75f, 0.78f, 0.85f, 1.0f);
        render->m_LinearFogStart = 5.0f;
        render->m_LinearFogEnd = 18.0f;
        render->m_AmbientMode = kAmbientModeFlat;
        render->m_AmbientSkyColor = ColorRGBAf(0.45f, 0.45f, 0.5f, 1.0f);
        render->m_AmbientIntensity = 1.0f;
        // The sky's ID is known when the scene's render settings come through, since the assets
        // are made before them; while the managers are configured it is still 0.
        render->m_SkyboxMaterial = PPtr<Material>::FromInstanceID(s_Golden.skyMaterial);
    }
    if (QualitySettings* quality = ObjectCast<QualitySettings>(&settings))
    {
        QualitySettings::Levels& levels = quality->GetLevelsForEdit();
        // The default levels go, so that the level added below is the only one and index 0 selects
        // it.
        levels.clear();
        QualitySetting level;
        level.name = "Golden";
        level.pixelLightCount = 4;
        level.shadows = 1; // hard only
        level.shadowResolution = 1;
        level.shadowCascades = 1;
        level.shadowDistance = 20.0f;
        levels.push_back(level);
        quality->SetCurrentIndex(0);
    }
}
} // namespace

bool WriteGoldenDataFolder(const char* folder, const GoldenSceneOptions& options, core_string& error)
{
    s_Golden = GoldenState();
    s_Golden.options = options;
    PlayerDataOptions data;
    data.scenePaths = {core_string("Assets/Scenes/Golden.velmo")};
    data.scriptAssemblies = {options.engineAssembly, options.goldenAssembly};
    data.configureComponent = &ConfigureGoldenComponent;
    data.configureSettings = &ConfigureGoldenSettings;
    data.makeFirstSceneAssets = &MakeGoldenAssets;
    data.builtinReferences = {kLitShader, kTransparentShader, kSkyboxShader};

    dynamic_array<PlayerDataGameObject> scene(7);
    scene[0].name = "Main Camera";
    scene[0].componentClassIDs.push_back(kClassCamera);
    scene[1].name = "Sun";
    scene[1].componentClassIDs.push_back(kClassLight);
    scene[2].name = "Lamp";
    scene[2].componentClassIDs.push_back(kClassLight);
    // Same order as kPlacements. The lambdas give the builders one signature, with the sphere's
    // two extra arguments fixed, and convert to plain function pointers because they capture
    // nothing.
    void (*const builders[4])(Mesh&) = {
        [](Mesh& mesh) { BuildQuadMesh(mesh); }, [](Mesh& mesh) { BuildCubeMesh(mesh); },
        [](Mesh& mesh) { BuildSphereMesh(mesh, 16, 24); }, [](Mesh& mesh) { BuildQuadMesh(mesh); }};
    for (int i = 0; i < 4; ++i)
    {
        PlayerDataGameObject& object = scene[size_t(3 + i)];
        object.name = kPlacements[i].name;
        object.componentClassIDs.push_back(kClassMeshFilter);
        object.componentClassIDs.push_back(kClassMeshRenderer);
        object.buildMesh = builders[i];
    }
    PlayerDataScript drag;
    drag.className = "GoldenCubeDrag";
    drag.nameSpace = "VelmoGolden";
    drag.assemblyName = GetLastPathNameComponent(options.goldenAssembly.c_str());
    // Index 4 is the cube, the second entry of kPlacements.
    scene[4].scripts.push_back(drag);
    if (!options.glass)
        scene.pop_back();
    const bool written = WritePlayerDataFolder(folder, error, scene, data);
    s_Golden = GoldenState();
    return written;
}
