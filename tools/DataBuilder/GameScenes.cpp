#include "tools/DataBuilder/GameScenes.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
const char kLitShader[] = "Golden-Lit.shader";

// A scene's surfaces: the quads of its floor and walls, each with its own
// material colour.
struct Surface
{
    const char* name;
    Vector3f position;
    Vector3f euler;
    Vector3f scale;
    ColorRGBAf color;
};

// Quads face +z; turned so each faces the room.
const Surface kMenuSurfaces[] = {
    {"Menu Floor", Vector3f(0, 0, 0), Vector3f(-90, 0, 0), Vector3f(10, 10, 1), ColorRGBAf(0.55f, 0.75f, 0.9f, 1)},
    {"Menu Wall", Vector3f(0, 2.5f, 4), Vector3f(0, 180, 0), Vector3f(10, 5, 1), ColorRGBAf(0.98f, 0.85f, 0.6f, 1)},
};
const Surface kSalonSurfaces[] = {
    {"Salon Floor", Vector3f(0, 0, 0), Vector3f(-90, 0, 0), Vector3f(12, 12, 1), ColorRGBAf(0.72f, 0.52f, 0.36f, 1)},
    {"Salon Back Wall", Vector3f(0, 2.5f, 6), Vector3f(0, 180, 0), Vector3f(12, 5, 1), ColorRGBAf(0.96f, 0.76f, 0.82f, 1)},
    {"Salon Left Wall", Vector3f(-6, 2.5f, 0), Vector3f(0, 90, 0), Vector3f(12, 5, 1), ColorRGBAf(0.93f, 0.7f, 0.78f, 1)},
    {"Salon Right Wall", Vector3f(6, 2.5f, 0), Vector3f(0, -90, 0), Vector3f(12, 5, 1), ColorRGBAf(0.93f, 0.7f, 0.78f, 1)},
};

struct SceneRecipe
{
    const char* path;
    const char* cameraName;
    const char* lightName;
    Vector3f cameraPosition;
    Vector3f cameraEuler;
    ColorRGBAf clearColor;
    const Surface* surfaces;
    size_t surfaceCount;
};

const SceneRecipe kScenes[] = {
    {"Assets/Scenes/Loader.velmo", nullptr, nullptr, Vector3f(), Vector3f(), ColorRGBAf(), nullptr, 0},
    {"Assets/Scenes/Menu.velmo", "Menu Camera", "Menu Light", Vector3f(0, 1.6f, -6), Vector3f(10, 0, 0),
     ColorRGBAf(0.6f, 0.82f, 0.95f, 1), kMenuSurfaces, sizeof(kMenuSurfaces) / sizeof(kMenuSurfaces[0])},
    {"Assets/Scenes/Salon.velmo", "Salon Camera", "Salon Light", Vector3f(0, 1.7f, -7), Vector3f(8, 0, 0),
     ColorRGBAf(0.98f, 0.9f, 0.92f, 1), kSalonSurfaces, sizeof(kSalonSurfaces) / sizeof(kSalonSurfaces[0])},
};
const size_t kSceneCount = sizeof(kScenes) / sizeof(kScenes[0]);

// The materials of the scene being written, by surface; the configure
// callbacks are plain functions.
dynamic_array<InstanceID> s_SurfaceMaterials;
const SceneRecipe* s_Scene = nullptr;

Texture2D* MakeWhiteTexture(dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0);
    const dynamic_array<ColorRGBA32> pixels(16, ColorRGBA32(255, 255, 255, 255));
    texture->SetPixels32(0, pixels.data(), int(pixels.size()));
    texture->SetName("White");
    assets.push_back(texture);
    return texture;
}

void MakeSceneAssets(size_t buildIndex, dynamic_array<Object*>& assets)
{
    s_Scene = buildIndex < kSceneCount ? &kScenes[buildIndex] : nullptr;
    s_SurfaceMaterials.clear();
    if (s_Scene == nullptr || s_Scene->surfaceCount == 0)
        return;
    Texture2D* white = MakeWhiteTexture(assets);
    for (size_t i = 0; i < s_Scene->surfaceCount; ++i)
    {
        Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        if (material == nullptr || white == nullptr)
            return;
        material->ResetToDefaults();
        material->SetName(s_Scene->surfaces[i].name);
        material->SetShader(PPtr<Shader>::FromInstanceID(PlayerDataBuiltinStandIn(kLitShader)).Get());
        // The shader is a stand-in while writing: saved values only.
        auto& saved = material->GetSavedProperties();
        saved.m_Colors[FastPropertyName(FastPropertyName::IndexOf("_Color"))] = s_Scene->surfaces[i].color;
        saved.m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf("_MainTex"))].m_Texture.instanceID = white->GetInstanceID();
        assets.push_back(material);
        s_SurfaceMaterials.push_back(material->GetInstanceID());
    }
}

void MakeLoaderAssets(dynamic_array<Object*>& assets)
{
    MakeSceneAssets(0, assets);
}

void ConfigureGameComponent(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (s_Scene == nullptr || gameObject == nullptr)
        return;
    const char* name = gameObject->GetName();
    Transform* transform = ObjectCast<Transform>(&component);
    if (s_Scene->cameraName != nullptr && std::strcmp(name, s_Scene->cameraName) == 0)
    {
        if (Camera* camera = ObjectCast<Camera>(&component))
        {
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetBackgroundColor(s_Scene->clearColor);
            camera->SetDepth(0.0f);
            camera->SetFar(60.0f);
        }
        if (transform != nullptr)
        {
            transform->SetLocalPosition(s_Scene->cameraPosition);
            transform->SetLocalEulerAngles(s_Scene->cameraEuler);
        }
    }
    if (s_Scene->lightName != nullptr && std::strcmp(name, s_Scene->lightName) == 0)
    {
        if (Light* light = ObjectCast<Light>(&component))
        {
            light->SetType(kLightDirectional);
            light->SetColor(ColorRGBAf(1.0f, 0.96f, 0.88f, 1.0f));
            light->SetIntensity(1.0f);
            light->SetShadowType(kLightShadowsNone);
        }
        if (transform != nullptr)
            transform->SetLocalEulerAngles(Vector3f(50.0f, -30.0f, 0.0f));
    }
    for (size_t i = 0; i < s_Scene->surfaceCount && i < s_SurfaceMaterials.size(); ++i)
    {
        const Surface& surface = s_Scene->surfaces[i];
        if (std::strcmp(name, surface.name) != 0)
            continue;
        if (transform != nullptr)
        {
            transform->SetLocalPosition(surface.position);
            transform->SetLocalEulerAngles(surface.euler);
            transform->SetLocalScale(surface.scale);
        }
        if (Renderer* renderer = ObjectCast<Renderer>(&component))
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, s_SurfaceMaterials[i]);
        }
    }
}

// A soft flat ambient, so the walls facing away from the sun are not black.
void ConfigureGameSettings(Object& settings)
{
    if (RenderSettings* render = ObjectCast<RenderSettings>(&settings))
    {
        render->m_AmbientMode = kAmbientModeFlat;
        render->m_AmbientSkyColor = ColorRGBAf(0.55f, 0.52f, 0.55f, 1.0f);
        render->m_AmbientIntensity = 1.0f;
    }
}

dynamic_array<PlayerDataGameObject> SceneObjects(const SceneRecipe& recipe)
{
    dynamic_array<PlayerDataGameObject> objects;
    if (recipe.cameraName != nullptr)
    {
        PlayerDataGameObject camera;
        camera.name = recipe.cameraName;
        camera.componentClassIDs.push_back(kClassCamera);
        objects.push_back(camera);
    }
    if (recipe.lightName != nullptr)
    {
        PlayerDataGameObject light;
        light.name = recipe.lightName;
        light.componentClassIDs.push_back(kClassLight);
        objects.push_back(light);
    }
    for (size_t i = 0; i < recipe.surfaceCount; ++i)
    {
        PlayerDataGameObject surface;
        surface.name = recipe.surfaces[i].name;
        surface.componentClassIDs.push_back(kClassMeshFilter);
        surface.componentClassIDs.push_back(kClassMeshRenderer);
        surface.buildMesh = &BuildQuadMesh;
        objects.push_back(surface);
    }
    return objects;
}
} // namespace

bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, core_string& error)
{
    PlayerDataOptions data;
    data.scenePaths.clear();
    for (const SceneRecipe& recipe : kScenes)
        data.scenePaths.push_back(core_string(recipe.path));
    data.scriptAssemblies = {options.engineAssembly, options.gameAssembly};
    data.configureComponent = &ConfigureGameComponent;
    data.configureSettings = &ConfigureGameSettings;
    data.makeFirstSceneAssets = &MakeLoaderAssets;
    data.makeLaterSceneAssets = &MakeSceneAssets;
    data.builtinReferences = {kLitShader};
    for (size_t i = 1; i < kSceneCount; ++i)
        data.laterScenes.push_back(SceneObjects(kScenes[i]));
    dynamic_array<PlayerDataGameObject> loader = SceneObjects(kScenes[0]);
    if (!options.testAssembly.empty())
    {
        data.scriptAssemblies.push_back(options.testAssembly);
        PlayerDataGameObject runner;
        runner.name = "Game Test Runner";
        PlayerDataScript script;
        script.className = "GameTestRunner";
        script.nameSpace = "KavoSalon.Tests";
        script.assemblyName = GetLastPathNameComponent(options.testAssembly.c_str());
        runner.scripts.push_back(script);
        loader.push_back(runner);
    }
    const bool written = WritePlayerDataFolder(folder, error, loader, data);
    s_Scene = nullptr;
    s_SurfaceMaterials.clear();
    return written;
}
