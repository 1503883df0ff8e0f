#include "tools/DataBuilder/GameScenes.h"

#include <cmath>
#include <cstring>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/GameAudio.h"
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/GameMenu.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/GameScenery.h"
#include "tools/DataBuilder/GameShelf.h"
#include "tools/DataBuilder/PluginConfigSet.h"
#include "tools/DataBuilder/GameShaders.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/SampleAudioMixer.h"

namespace
{
using namespace GameRecipe;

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

// The salon's props: quads facing the camera (its pitch) or the room, each
// with its material colour like the surfaces.
const Surface kSalonProps[] = {
    {"Salon Window Frame", Vector3f(0, 2.6f, 5.97f), Vector3f(0, 180, 0), Vector3f(3.4f, 2.2f, 1), ColorRGBAf(0.95f, 0.95f, 0.95f, 1)},
    {"Salon Window", Vector3f(0, 2.6f, 5.94f), Vector3f(0, 180, 0), Vector3f(3, 1.8f, 1), ColorRGBAf(0.6f, 0.8f, 1, 1)},
    {"Finish Button", Vector3f(1.5f, 0.62f, -4.5f), Vector3f(-8, 180, 0), Vector3f(0.3f, 0.3f, 0.3f), ColorRGBAf(0.3f, 0.8f, 0.4f, 1)},
    {"Strip Marker", Vector3f(0, 0.35f, -4.5f), Vector3f(-8, 180, 0), Vector3f(0.1f, 0.1f, 0.1f), ColorRGBAf(0.95f, 0.95f, 1, 1)},
    {"Drag Follower", Vector3f(0, 1.2f, -1), Vector3f(0, 180, 0), Vector3f(0.15f, 0.15f, 0.15f), ColorRGBAf(1, 0.85f, 0.3f, 1)},
    {"Radio", Vector3f(-2.2f, 1.0f, 0.05f), Vector3f(-8, 180, 0), Vector3f(0.6f, 0.4f, 1), ColorRGBAf(0.85f, 0.3f, 0.3f, 1)},
    {"Radio Dial", Vector3f(-2.2f, 1.12f, 0), Vector3f(-8, 180, 0), Vector3f(0.05f, 0.1f, 1), ColorRGBAf(1, 0.95f, 0.5f, 1)},
    // The accessories: a loose clip left of the customer to pick up, and the
    // templates the game copies (a clip, a bow and a flower).
    {"Loose Clip", Vector3f(-0.45f, 1.3f, -5.2f), Vector3f(0, 180, 0), Vector3f(0.08f, 0.05f, 0.08f), ColorRGBAf(1, 0.4f, 0.7f, 1)},
    {"Accessory Clip", Vector3f(0, 0, 0), Vector3f(0, 180, 0), Vector3f(0.08f, 0.05f, 0.08f), ColorRGBAf(1, 0.4f, 0.7f, 1)},
    {"Accessory Bow", Vector3f(0, 0, 0), Vector3f(0, 180, 0), Vector3f(0.12f, 0.08f, 0.08f), ColorRGBAf(0.9f, 0.2f, 0.3f, 1)},
    {"Accessory Flower", Vector3f(0, 0, 0), Vector3f(0, 180, 0), Vector3f(0.1f, 0.1f, 0.08f), ColorRGBAf(1, 0.9f, 0.3f, 1)},
    // The chair under the customer (its seat a child) and the microphone
    // the customer sings along to while it is held.
    {"Salon Chair", Vector3f(0, 0.62f, -5.0f), Vector3f(0, 0, 0), Vector3f(0.3f, 0.05f, 0.3f), ColorRGBAf(0.35f, 0.35f, 0.4f, 1)},
    {"Chair Seat", Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 1, 1), ColorRGBAf(0.8f, 0.25f, 0.4f, 1)},
    // The station selector's handle beside the chair, on the track it slides along.
    {"Station Handle Track", Vector3f(-0.6f, 0.75f, -5.0f), Vector3f(0, 180, 0), Vector3f(0.3f, 0.02f, 0.02f), ColorRGBAf(0.3f, 0.3f, 0.35f, 1)},
    {"Station Handle", Vector3f(-0.45f, 0.75f, -5.02f), Vector3f(0, 180, 0), Vector3f(0.05f, 0.12f, 0.05f), ColorRGBAf(0.95f, 0.8f, 0.2f, 1)},
    {"Sing Along Microphone", Vector3f(0.75f, 1.05f, -5.3f), Vector3f(0, 180, 0), Vector3f(0.08f, 0.2f, 0.08f), ColorRGBAf(0.2f, 0.2f, 0.25f, 1)},
    // Two cloth swatches right of the customer: dropped on its body, one dresses it.
    {"Cloth Swatch Rose", Vector3f(1.15f, 1.45f, -5.3f), Vector3f(0, 180, 0), Vector3f(0.14f, 0.1f, 0.02f), ColorRGBAf(0.95f, 0.45f, 0.6f, 1)},
    {"Cloth Swatch Mint", Vector3f(1.15f, 1.25f, -5.3f), Vector3f(0, 180, 0), Vector3f(0.14f, 0.1f, 0.02f), ColorRGBAf(0.45f, 0.85f, 0.7f, 1)},
};
// Accessories by name: kind (0 on the hair, 1 on the head, 2 on the face or
// the hair), item id (its sounds), stored active.
struct AccessoryRecipe
{
    const char* name;
    int kind;
    int itemId;
    bool active;
};
const AccessoryRecipe kAccessories[] = {
    {"Loose Clip", 0, 1, true},
    {"Accessory Clip", 0, 1, false},
    {"Accessory Bow", 1, 2, false},
    {"Accessory Flower", 2, 3, false},
};
// The cloth swatches (kind 3): item id (their sounds) and the cloth option they dress.
struct SwatchRecipe
{
    const char* name;
    int itemId;
    int clothId;
};
const SwatchRecipe kSwatches[] = {
    {"Cloth Swatch Rose", 4, 0},
    {"Cloth Swatch Mint", 5, 1},
};
const size_t kSalonPropCount = sizeof(kSalonProps) / sizeof(kSalonProps[0]);

Vector3f FindSalonProp(const char* name)
{
    for (const Surface& prop : kSalonProps)
        if (std::strcmp(prop.name, name) == 0)
            return prop.position;
    return Vector3f(0, 0, 0);
}

bool IsSwatch(const char* name)
{
    for (const SwatchRecipe& swatch : kSwatches)
        if (std::strcmp(name, swatch.name) == 0)
            return true;
    return false;
}

// The trailing cloth of a dragged swatch: one shape per cloth option, drawn
// in the spawner's material with the swatch's texture.
const char kClothVisualName[] = "Cloth Item Visual";
const char kClothVisualMaterialName[] = "Cloth Visual";
const char* const kClothVisualShapes[] = {"Cloth Visual Rose", "Cloth Visual Mint"};
const char kFinishButtonName[] = "Finish Button";
const char kStripSliderName[] = "Strip Slider";
const char kRadioName[] = "Radio";
const char kDialRangeName[] = "Radio Dial Range";
const Vector3f kRadioPosition(-2.2f, 1.0f, 0.05f);
// The dial travels the range's width: 0.4 units.
const float kDialTravel = 0.4f;
const Vector3f kStripPosition(0, 0.35f, -4.5f);
const Vector3f kStripArea(1, 0.16f, 0.1f);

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
dynamic_array<InstanceID> s_PropMaterials;
InstanceID s_BurstMaterial = 0;
// The radio's press and dance clips, in kRadioClipNames order.
dynamic_array<InstanceID> s_RadioClips;
const SceneRecipe* s_Scene = nullptr;
// The test data's loader scene holds the field probe and its asset.
bool s_WithProbe = false;
const char kProbeMaterialName[] = "Probe Material";
// A built-in row the field probe refers to (nothing else loads it).
const char kProbeBuiltinMesh[] = "New-Cylinder.fbx";
const char kProbeBuiltinReference[] = "builtin:New-Cylinder.fbx";

// A square RGBA texture of the given pixels, among the assets.
Texture2D* MakePixelTexture(const char* name, int side, const dynamic_array<ColorRGBA32>& pixels,
                            dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr)
        return nullptr;
    texture->ResetToDefaults();
    texture->InitTexture(side, side, kTexFormatRGBA32, 0);
    texture->SetPixels32(0, pixels.data(), int(pixels.size()));
    texture->SetName(name);
    assets.push_back(texture);
    return texture;
}

Texture2D* MakeWhiteTexture(dynamic_array<Object*>& assets)
{
    return MakePixelTexture("White", 4, dynamic_array<ColorRGBA32>(16, ColorRGBA32(255, 255, 255, 255)), assets);
}

// A swatch's 8 x 8 weave: its colour in rows, every third row lighter.
Texture2D* MakeWeaveTexture(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    const ColorRGBAf light(colour.r + (1 - colour.r) * 0.45f, colour.g + (1 - colour.g) * 0.45f,
                           colour.b + (1 - colour.b) * 0.45f, 1);
    dynamic_array<ColorRGBA32> pixels(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pixels[size_t(y * 8 + x)] = ColorRGBAfToColorRGBA32(y % 3 == 0 ? light : colour);
    return MakePixelTexture((std::string(name) + " Weave").c_str(), 8, pixels, assets);
}

Material* MakeMaterial(const char* name, Object* shader, const ColorRGBAf& color, Texture2D* texture,
                       dynamic_array<Object*>& assets)
{
    Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    if (material == nullptr || shader == nullptr)
        return nullptr;
    material->ResetToDefaults();
    material->SetName(name);
    material->SetShader(static_cast<Shader*>(shader));
    // Saved values: the shader is a stand-in while writing.
    auto& saved = material->GetSavedProperties();
    saved.m_Colors[FastPropertyName(FastPropertyName::IndexOf("_Color"))] = color;
    if (texture != nullptr)
        saved.m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf("_MainTex"))].m_Texture.instanceID = texture->GetInstanceID();
    assets.push_back(material);
    return material;
}

// Each scene with a camera has a full-screen cover just in front of it, faded
// by its RendererFader; it starts hidden, and the scene's root fades it.
const char kCoverName[] = "Screen Cover";
const char kCoverMaterialName[] = "Screen Cover";
const float kCoverDistance = 0.5f;
const int kCoverQueue = 4000;
InstanceID s_CoverMaterial = 0;

// The game's shaders of the later scene being written, stored in its
// shared assets (made first), by GameShader.
Object* s_SharedShaders[kGameShaderCount] = {};

void MakeSharedAssets(size_t buildIndex, dynamic_array<Object*>& assets)
{
    for (Object*& shader : s_SharedShaders)
        shader = nullptr;
    if (buildIndex >= kSceneCount || kScenes[buildIndex].surfaceCount == 0)
        return;
    s_SharedShaders[int(GameShader::kUnlitColour)] = MakeGameShader(GameShader::kUnlitColour, assets);
    s_SharedShaders[int(GameShader::kUnlitTextureAlpha)] = MakeGameShader(GameShader::kUnlitTextureAlpha, assets);
    // The menu's customers draw their hair as the salon's do; its title and
    // card covers fade, its card frames show their looks' colours.
    s_SharedShaders[int(GameShader::kRibbon)] = MakeGameShader(GameShader::kRibbon, assets);
    s_SharedShaders[int(GameShader::kTintedFade)] = MakeGameShader(GameShader::kTintedFade, assets);
    if (buildIndex == 1)
        s_SharedShaders[int(GameShader::kVertexColour)] = MakeGameShader(GameShader::kVertexColour, assets);
    if (buildIndex != 2)
        return;
    for (GameShader shader : {GameShader::kFrameRateGraph, GameShader::kSprite})
        s_SharedShaders[int(shader)] = MakeGameShader(shader, assets);
}

// A scene's surfaces draw in their colours with the game's unlit colour
// shader; the salon also has a material over each of the game's other
// shaders for what later stands in it (ribbons, see-through and fading
// pieces).
// The device settings' two hair materials, in every scene.
const char kHairMaterialDefault[] = "Hair Default";
const char kHairMaterialAlternative[] = "Hair Old Devices";

void MakeHairMaterials(Object* shader, dynamic_array<Object*>& assets)
{
    MakeMaterial(kHairMaterialDefault, shader, ColorRGBAf(0.45f, 0.3f, 0.2f, 1), nullptr, assets);
    MakeMaterial(kHairMaterialAlternative, shader, ColorRGBAf(0.5f, 0.36f, 0.25f, 1), nullptr, assets);
}

Object* MakeCustomerMaterial(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kUnlitColour)], colour, nullptr, assets);
}

// The salon tools' trails draw their vertex colours; their particles and
// the hair's dots their texture in their vertex colours.
Object* MakeRibbonMaterial(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kRibbon)], colour, nullptr, assets);
}

Object* MakeSpriteMaterial(const char* name, Texture2D* texture, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kSprite)], ColorRGBAf(1, 1, 1, 1), texture, assets);
}

// The loader's and menu's see-through pieces draw over the scene's white texture.
Texture2D* s_White = nullptr;

Object* MakeSeeThroughMaterial(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kUnlitTextureAlpha)], colour, s_White, assets);
}

// The menu's fading pieces (the title, the card covers) over the white texture.
Object* MakeFadingMaterial(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kTintedFade)], colour, s_White, assets);
}

Object* MakeVertexColourMaterial(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, s_SharedShaders[int(GameShader::kVertexColour)], colour, nullptr, assets);
}

Object* MakeSceneryMaterial(const char* name, Object* shader, const ColorRGBAf& colour, dynamic_array<Object*>& assets)
{
    return MakeMaterial(name, shader, colour, nullptr, assets);
}

void MakeSceneAssets(size_t buildIndex, dynamic_array<Object*>& assets)
{
    s_Scene = buildIndex < kSceneCount ? &kScenes[buildIndex] : nullptr;
    s_SurfaceMaterials.clear();
    MakeConsoleIcons(assets);
    if (s_Scene == nullptr || s_Scene->surfaceCount == 0)
        return;
    Object* unlit = s_SharedShaders[int(GameShader::kUnlitColour)];
    // The hair draws its strands' own colours on both sides.
    MakeHairMaterials(s_SharedShaders[int(GameShader::kRibbon)], assets);
    for (size_t i = 0; i < s_Scene->surfaceCount; ++i)
        if (Material* material = MakeMaterial(s_Scene->surfaces[i].name, unlit, s_Scene->surfaces[i].color, nullptr, assets))
            s_SurfaceMaterials.push_back(material->GetInstanceID());
    Texture2D* white = MakeWhiteTexture(assets);
    s_White = white;
    // Clear black until a fade shows it; drawn after everything else (the
    // menu's card frames and covers draw in late queues of their own).
    Material* cover = MakeMaterial(kCoverMaterialName, s_SharedShaders[int(GameShader::kUnlitTextureAlpha)],
                                   ColorRGBAf(0, 0, 0, 0), white, assets);
    if (cover != nullptr)
        cover->SetCustomRenderQueue(kCoverQueue);
    s_CoverMaterial = cover != nullptr ? cover->GetInstanceID() : 0;
    MakeGameAudioClips(assets);
    if (buildIndex == 1)
    {
        MakeMenuSceneAssets(MenuMaterialMakers{&MakeCustomerMaterial, &MakeSeeThroughMaterial, &MakeFadingMaterial, &MakeVertexColourMaterial},
                            assets);
        MakeCustomerAssets(&MakeCustomerMaterial, assets);
        // The menu tune moves between the mixer's two snapshots.
        MakeSampleMixerAssets(assets);
    }
    if (buildIndex != 2)
        return;
    s_RadioClips.clear();
    const size_t firstClip = assets.size();
    MakeRadioClips(kRadioPosition, assets);
    for (size_t i = firstClip; i < assets.size(); ++i)
        s_RadioClips.push_back(assets[i]->GetInstanceID());
    const ColorRGBAf opaqueWhite(1, 1, 1, 1);
    MakeMaterial("Salon Ribbon", s_SharedShaders[int(GameShader::kRibbon)], opaqueWhite, nullptr, assets);
    Material* seeThrough = MakeMaterial("Salon See-Through", s_SharedShaders[int(GameShader::kUnlitTextureAlpha)], opaqueWhite, white, assets);
    s_BurstMaterial = seeThrough != nullptr ? seeThrough->GetInstanceID() : 0;
    s_PropMaterials.clear();
    for (const Surface& prop : kSalonProps)
    {
        // A swatch draws its weave, which its trailing cloth takes over.
        Texture2D* weave = IsSwatch(prop.name) ? MakeWeaveTexture(prop.name, prop.color, assets) : nullptr;
        Material* material = weave != nullptr
                                 ? MakeMaterial(prop.name, s_SharedShaders[int(GameShader::kUnlitTextureAlpha)], opaqueWhite, weave, assets)
                                 : MakeMaterial(prop.name, unlit, prop.color, nullptr, assets);
        if (material != nullptr)
            s_PropMaterials.push_back(material->GetInstanceID());
    }
    MakeMaterial(kClothVisualMaterialName, s_SharedShaders[int(GameShader::kUnlitTextureAlpha)], opaqueWhite, white, assets);
    MakeMaterial("Salon Fade", s_SharedShaders[int(GameShader::kTintedFade)], opaqueWhite, white, assets);
    MakeCustomerAssets(&MakeCustomerMaterial, assets);
    MakeShelfAssets(ShelfAssetMakers{&MakeCustomerMaterial, &MakeRibbonMaterial, &MakeSpriteMaterial, &MakePixelTexture}, assets);
    MakeSceneryAssets(unlit, s_SharedShaders[int(GameShader::kFrameRateGraph)], &MakeSceneryMaterial, assets);
}

void MakeLoaderAssets(dynamic_array<Object*>& assets)
{
    MakeSceneAssets(0, assets);
    Object* unlit = MakeGameShader(GameShader::kUnlitColour, assets);
    MakeHairMaterials(unlit, assets);
    s_SharedShaders[int(GameShader::kUnlitColour)] = unlit;
    s_SharedShaders[int(GameShader::kUnlitTextureAlpha)] = MakeGameShader(GameShader::kUnlitTextureAlpha, assets);
    s_White = MakeWhiteTexture(assets);
    MakeLoaderSceneAssets(MenuMaterialMakers{&MakeCustomerMaterial, &MakeSeeThroughMaterial}, assets);
    s_SharedShaders[int(GameShader::kUnlitColour)] = nullptr;
    s_SharedShaders[int(GameShader::kUnlitTextureAlpha)] = nullptr;
    if (s_WithProbe)
        MakeMaterial(kProbeMaterialName, unlit, ColorRGBAf(1, 1, 1, 1), nullptr, assets);
}

// The test data's resources-folder asset: a 4x4 white texture under
// "Probe/White" (the game test ResourcesTests loads it).
void MakeProbeResources(dynamic_array<PlayerDataResource>& resources)
{
    dynamic_array<Object*> made;
    if (Texture2D* texture = MakeWhiteTexture(made))
    {
        texture->SetName("Probe White");
        resources.push_back(PlayerDataResource{core_string("Probe/White"), texture});
    }
}

// The test data's resources-folder prefab under "Probe/Part": a root and its
// child, each with a ResourcePart; the root's names the child's transform, the
// child's part and the white texture (the game test ResourcesTests loads and
// copies it).
PlayerDataResourcePrefab ProbeResourcePrefab(const core_string& testAssembly)
{
    const PlayerDataScript part = Script("ResourcePart", "KavoSalon.Tests", GetLastPathNameComponent(testAssembly.c_str()));
    PlayerDataResourcePrefab prefab;
    prefab.path = "Probe/Part";
    prefab.root.name = "Probe Resource Part";
    PlayerDataChild tip{"Probe Resource Tip", -1, Vector3f(0, 2, 0)};
    tip.scripts.push_back(part);
    tip.scripts.back().fields = {{"count", Number(PlayerDataValueKind::kInt, 2)}};
    prefab.root.children.push_back(tip);
    prefab.root.scripts.push_back(part);
    PlayerDataValue parts;
    parts.kind = PlayerDataValueKind::kReferenceList;
    parts.texts = {"Probe Resource Tip/ResourcePart"};
    prefab.root.scripts.back().fields = {{"tip", Text(PlayerDataValueKind::kReference, "Probe Resource Tip/Transform")},
                                         {"parts", parts},
                                         {"texture", Text(PlayerDataValueKind::kReference, "asset:Probe White")},
                                         {"count", Number(PlayerDataValueKind::kInt, 1)}};
    return prefab;
}

std::vector<PlayerDataField> Style(const char* name, int length, const char* shade, float r, float g, float b)
{
    PlayerDataValue shadeValue;
    shadeValue.kind = PlayerDataValueKind::kRecord;
    shadeValue.records = {{{"name", Text(PlayerDataValueKind::kString, shade)},
                           {"color", Floats(PlayerDataValueKind::kColor, r, g, b, 1)}}};
    return {{"name", Text(PlayerDataValueKind::kString, name)},
            {"length", Number(PlayerDataValueKind::kInt, length)},
            {"shade", shadeValue}};
}

// Singletons wake first, then the roots, then the rest: the device settings
// have chosen their values before a root's initialisation reads them, and a
// root is registered before its listeners start. A loaded scene wakes its
// objects in the order they are stored, so a scene stores its singletons
// first and its root next; the execution orders keep the same order in the
// update passes (a root publishes the frame's clock before others update)
// and for objects woken through the after-load queue (copies, bundles).
const int kSingletonExecutionOrder = -200;
const int kRootExecutionOrder = -100;

// The field probe: one field of each kind the game stores (the game test
// FieldProbeTests reads them back), and the prefab it refers to.
void AddFieldProbe(dynamic_array<PlayerDataGameObject>& loader, const core_string& testAssembly)
{
    const core_string assemblyName = GetLastPathNameComponent(testAssembly.c_str());
    PlayerDataGameObject probe;
    probe.name = "Field Probe";
    PlayerDataScript script;
    script.className = "FieldProbe";
    script.nameSpace = "KavoSalon.Tests";
    script.assemblyName = assemblyName;
    PlayerDataValue curve;
    curve.kind = PlayerDataValueKind::kCurve;
    curve.keys = {0, 0, 0.5f, 0.5f, 1, 1};
    PlayerDataValue gradient;
    gradient.kind = PlayerDataValueKind::kGradient;
    gradient.keys = {1, 0, 0, 0, 0, 0, 1, 1};
    gradient.alphaKeys = {1, 0, 0.5f, 1};
    PlayerDataValue steps;
    steps.kind = PlayerDataValueKind::kIntArray;
    steps.ints = {3, 1, 4, 1, 5};
    PlayerDataValue styles;
    styles.kind = PlayerDataValueKind::kRecordList;
    styles.records = {Style("Bob", 12, "Mint", 0.6f, 1, 0.8f), Style("Braid", 30, "Plum", 0.5f, 0.2f, 0.5f)};
    script.fields = {
        {"count", Number(PlayerDataValueKind::kInt, 42)},
        {"speed", Number(PlayerDataValueKind::kFloat, 2.5)},
        {"flag", Number(PlayerDataValueKind::kBool, 1)},
        {"title", Text(PlayerDataValueKind::kString, "Salon probe")},
        {"mood", Number(PlayerDataValueKind::kEnum, 7)},
        {"offset", Floats(PlayerDataValueKind::kVector2, 1.5f, -2)},
        {"position", Floats(PlayerDataValueKind::kVector3, 0.25f, 3, -7)},
        {"turn", Floats(PlayerDataValueKind::kQuaternion, 0, 0.6f, 0, 0.8f)},
        {"tint", Floats(PlayerDataValueKind::kColor, 0.9f, 0.4f, 0.5f, 1)},
        {"tint32", Floats(PlayerDataValueKind::kColor32, 200, 100, 50, 255)},
        {"ease", curve},
        {"shades", gradient},
        {"mask", Number(PlayerDataValueKind::kLayerMask, 0x105)},
        {"steps", steps},
        {"styles", styles},
        {"sibling", Text(PlayerDataValueKind::kReference, "Field Probe/Transform")},
        {"prefabPart", Text(PlayerDataValueKind::kReference, "Probe Prefab/PrefabPart")},
        {"material", Text(PlayerDataValueKind::kReference, "asset:Probe Material")},
        {"settings", Text(PlayerDataValueKind::kReference, "asset:Probe Settings")},
        {"targets", References({"asset:Probe Material", "Field Probe/Transform"})},
        {"builtinMesh", Text(PlayerDataValueKind::kReference, kProbeBuiltinReference)},
    };
    probe.scripts.push_back(script);
    loader.push_back(probe);

    PlayerDataGameObject prefab;
    prefab.name = "Probe Prefab";
    prefab.active = false;
    prefab.children.push_back(PlayerDataChild{"Probe Prefab Tip", -1, Vector3f(0, 1, 0)});
    PlayerDataScript part;
    part.className = "PrefabPart";
    part.nameSpace = "KavoSalon.Tests";
    part.assemblyName = assemblyName;
    part.fields = {{"tip", Text(PlayerDataValueKind::kReference, "Probe Prefab Tip/Transform")},
                   {"material", Text(PlayerDataValueKind::kReference, "asset:Probe Material")}};
    prefab.scripts.push_back(part);
    loader.push_back(prefab);

}

// The test data's loader also holds a test root, stored right after the
// device settings, and a managed component stored after both that notes at
// its wake whether the root had registered and the device settings had
// chosen (the game test SpineTests reads it).
void AddWakeOrderProbe(dynamic_array<PlayerDataGameObject>& loader, const core_string& assemblyName)
{
    PlayerDataGameObject listener;
    listener.name = "Wake Order Probe";
    listener.scripts.push_back(Script("WakeOrderProbe", "KavoSalon.Tests", assemblyName));

    PlayerDataGameObject root;
    root.name = "Probe Root";
    PlayerDataScript rootScript = Script("ProbeRoot", "KavoSalon.Tests", assemblyName);
    rootScript.executionOrder = kRootExecutionOrder;
    root.scripts.push_back(rootScript);
    loader.insert(loader.begin() + 1, root);
    loader.push_back(listener);
}

// Faces the camera (pitch and yaw only) at kCoverDistance along its view,
// large enough for any aspect at the default field of view.
void ConfigureCover(Component& component, Transform* transform)
{
    if (transform != nullptr)
    {
        const float pitch = s_Scene->cameraEuler.x * float(M_PI) / 180.0f;
        const float yaw = s_Scene->cameraEuler.y * float(M_PI) / 180.0f;
        const Vector3f forward(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
        transform->SetLocalPosition(s_Scene->cameraPosition + forward * kCoverDistance);
        transform->SetLocalEulerAngles(Vector3f(-s_Scene->cameraEuler.x, s_Scene->cameraEuler.y + 180.0f, 0.0f));
        transform->SetLocalScale(Vector3f(4, 4, 1));
    }
    if (Renderer* renderer = ObjectCast<Renderer>(&component))
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, s_CoverMaterial);
        renderer->SetEnabled(false);
    }
}

// Places a surface or prop and gives its renderer its material.
void ConfigureShape(Component& component, const Surface& shape, InstanceID material)
{
    if (Transform* transform = ObjectCast<Transform>(&component))
    {
        transform->SetLocalPosition(shape.position);
        transform->SetLocalEulerAngles(shape.euler);
        transform->SetLocalScale(shape.scale);
    }
    if (Renderer* renderer = ObjectCast<Renderer>(&component))
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, material);
    }
}

MinMaxCurve FixedCurve(float value)
{
    MinMaxCurve curve;
    curve.scalar = value;
    curve.minMaxState = kMinMaxCurveConstant;
    curve.RebuildFastCurves();
    return curve;
}

// The bursts: still until a tool emits, a short puff of particles; the
// first pool's are a little larger (the colouring burst).
const char kBurstPrefix[] = "Burst ";
const int kBurstPoolCount = 7;

void ConfigureBurst(ParticleSystem& system, bool large)
{
    ParticleSystemMainSettings& main = system.GetMainSettings();
    main.randomSeed = 20261219u;
    main.looping = false;
    main.playOnAwake = false;
    main.lengthInSec = 0.6f;
    InitialModule& initial = system.GetInitialModule();
    initial.startLifetime = FixedCurve(0.6f);
    initial.startSpeed = FixedCurve(1.2f);
    initial.startSize = FixedCurve(large ? 0.3f : 0.15f);
    system.GetEmissionModule().rate = FixedCurve(0.0f);
}

void ConfigureSalonComponent(Component& component, const char* name, Transform* transform)
{
    if (std::strncmp(name, kBurstPrefix, sizeof(kBurstPrefix) - 1) == 0)
    {
        if (ParticleSystem* system = ObjectCast<ParticleSystem>(&component))
            ConfigureBurst(*system, std::strcmp(name, "Burst 0") == 0);
        // A new renderer has no material slot: make one before filling it.
        if (ParticleSystemRenderer* renderer = ObjectCast<ParticleSystemRenderer>(&component))
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, s_BurstMaterial);
        }
    }
    // The strip's touch area: one unit wide and a finger high along its
    // markers at the bottom of the view (the slider widens it tenfold when it
    // starts), clear of the shelf below and the station handle above.
    if (std::strcmp(name, kStripSliderName) == 0 && transform != nullptr)
        transform->SetLocalPosition(kStripPosition);
    if (BoxCollider* box = ObjectCast<BoxCollider>(&component); box != nullptr && std::strcmp(name, kStripSliderName) == 0)
        box->SetSize(kStripArea);
    if (std::strcmp(name, kRadioName) == 0)
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            animation->SetPlayAutomatically(false);
            for (InstanceID clip : s_RadioClips)
                animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(clip)));
        }
    if (std::strcmp(name, kDialRangeName) == 0 && transform != nullptr)
    {
        transform->SetLocalPosition(kRadioPosition);
        transform->SetLocalScale(Vector3f(kDialTravel, 0.1f, 0.1f));
    }
}

void ConfigureGameComponent(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    const char* name = gameObject->GetName();
    if (s_Scene == &kScenes[0] || s_Scene == nullptr)
    {
        ConfigureLoaderComponent(component, name);
        return;
    }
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
    // The salon's cover keeps its place on the shelf camera.
    if (std::strcmp(name, kCoverName) == 0)
        ConfigureCover(component, s_Scene == &kScenes[2] ? nullptr : transform);
    if (s_Scene == &kScenes[1])
    {
        ConfigureMenuComponent(component, name);
        ConfigureCustomerComponent(component, name);
    }
    // The console's canvas draws over the screen.
    if (UI::Canvas* canvas = ObjectCast<UI::Canvas>(&component))
        canvas->SetStoredRenderMode(UI::kRenderModeOverlay);
    ConfigureSceneryComponent(component, name);
    for (size_t i = 0; i < s_Scene->surfaceCount && i < s_SurfaceMaterials.size(); ++i)
        if (std::strcmp(name, s_Scene->surfaces[i].name) == 0)
            ConfigureShape(component, s_Scene->surfaces[i], s_SurfaceMaterials[i]);
    if (s_Scene != &kScenes[2])
        return;
    for (size_t i = 0; i < kSalonPropCount && i < s_PropMaterials.size(); ++i)
        if (std::strcmp(name, kSalonProps[i].name) == 0)
            ConfigureShape(component, kSalonProps[i], s_PropMaterials[i]);
    ConfigureSalonComponent(component, name, transform);
    ConfigureCustomerComponent(component, name);
    ConfigureShelfComponent(component, name);
}

// A soft flat ambient, so the walls facing away from the sun are not black.
void ConfigureGameSettings(Object& settings)
{
    NameTouchLayer(settings);
    if (RenderSettings* render = ObjectCast<RenderSettings>(&settings))
    {
        render->m_AmbientMode = kAmbientModeFlat;
        render->m_AmbientSkyColor = ColorRGBAf(0.55f, 0.52f, 0.55f, 1.0f);
        render->m_AmbientIntensity = 1.0f;
    }
}

}

void NameTouchLayer(Object& settings)
{
    if (TagManager* tags = ObjectCast<TagManager>(&settings))
    {
        tags->RegisterLayer(kTouchPartLayer, "Touch");
        tags->RegisterLayer(kAccessoryLayer, "Accessory");
    }
}

namespace
{
// The game's device list (SalonDevice) by position; a filter is on for the
// devices whose bit its mask leaves clear, so the masks below set every bit
// but those of the devices named (bit 31, devices missing from the list,
// stays set: they count as current).
enum SalonDeviceBit
{
    kIPhone3GS = 0,
    kIPhone4 = 1,
    kIPodTouch4Gen = 2,
    kIPad2Gen = 3,
};
const int kOldDevicesMask = ~((1 << kIPhone3GS) | (1 << kIPhone4) | (1 << kIPodTouch4Gen) | (1 << kIPad2Gen));
const int kSlowLoadingMask = ~((1 << kIPhone3GS) | (1 << kIPhone4) | (1 << kIPodTouch4Gen));

dynamic_array<PlayerDataScriptableAsset> DeviceFilterAssets()
{
    dynamic_array<PlayerDataScriptableAsset> filters;
    auto device = [&](const char* name, int mask) {
        PlayerDataScriptableAsset filter{name, GameScript("DeviceFilter")};
        filter.script.fields = {{"iosMask", Number(PlayerDataValueKind::kInt, mask)}};
        filters.push_back(filter);
    };
    auto gpu = [&](const char* name, const char* gpuName, int minimum, int maximum) {
        PlayerDataScriptableAsset filter{name, GameScript("GpuDeviceFilter")};
        filter.script.fields = {{"gpuName", Text(PlayerDataValueKind::kString, gpuName)},
                                {"modelMinimum", Number(PlayerDataValueKind::kInt, minimum)},
                                {"modelMaximum", Number(PlayerDataValueKind::kInt, maximum)}};
        filters.push_back(filter);
    };
    device("Old Devices Filter", kOldDevicesMask);
    device("Slow Loading Filter", kSlowLoadingMask);
    gpu("Adreno 2xx Filter", "Adreno", 200, 299);
    gpu("Tegra 3 Filter", "Tegra 3", 0, 0);
    return filters;
}

PlayerDataGameObject DeviceQualityObject()
{
    PlayerDataGameObject object;
    object.name = "Device Quality Settings";
    PlayerDataScript script = GameScript("DeviceQualitySettings");
    script.executionOrder = kSingletonExecutionOrder;
    script.fields = {
        {"hairMaterialFilter", Reference("asset:Old Devices Filter")},
        {"hairMaterialDefault", Reference("asset:Hair Default")},
        {"hairMaterialAlternative", Reference("asset:Hair Old Devices")},
        {"antialiasingFilter", Reference("asset:Old Devices Filter")},
        {"antialiasingDefault", Number(PlayerDataValueKind::kInt, 4)},
        {"antialiasingAlternative", Number(PlayerDataValueKind::kInt, 0)},
        {"loadLevelSynchronouslyFilter", Reference("asset:Slow Loading Filter")},
        {"adreno2xxFilter", Reference("asset:Adreno 2xx Filter")},
        {"adreno2xxMaterialDefault", Reference("asset:Hair Default")},
        {"adreno2xxMaterialAlternative", Reference("asset:Hair Old Devices")},
        {"tegra3Filter", Reference("asset:Tegra 3 Filter")},
    };
    object.scripts.push_back(script);
    return object;
}

// The salon's feel, field by field (time, value pairs); where a reader takes
// the last key's time as a duration, that time is the duration.
const std::pair<const char*, std::vector<float>> kTuningCurves[] = {
    {"bandStrokeCurve", {0, 0, 0.15f, 1, 0.4f, 0.8f}},
    {"bandElapsedCurve", {0, 1, 0.5f, 0}},
    {"bandFrameCurve", {0, 0, 0.5f, 1, 1, 0}},
    {"braidCurve", {0, 0, 0.3f, 1}},
    {"braidPointCurve", {0, 1, 1, 0.35f}},
    {"cutColouringCurve", {0, 0, 1, 1}},
    {"cutDurationCurve", {0, 0, 0.2f, 1, 0.35f, 1}},
    {"cutSecondCurve", {0, 1, 0.25f, 0}},
    {"cutThirdCurve", {0, 0, 0.1f, 1.2f, 0.3f, 1}},
    {"growStrokeCurve", {0, 0, 0.5f, 0.7f, 1, 1}},
    {"growStartCurve", {0, 0, 0.25f, 1}},
    {"growEndCurve", {0, 1, 0.25f, 0}},
    {"followGrowCurve", {0, 0, 0.25f, 1}},
    {"followSquashCurve", {0, 0, 1, 0.3f, 4, 0.5f}},
    {"followShrinkCurve", {0, 0, 0.3f, 1}},
    {"followSpeedCurve", {0, 0, 1, 1}},
    {"strandLengthCurve", {0, 1, 1, 0.6f}},
    {"moveToTargetCurve", {0, 0, 0.45f, 1}},
    // A hop on pick-up that ends where it began (the offset is the curve times 0.3).
    {"accessoryPickUpBounce", {0, 0, 0.08f, 0.6f, 0.2f, -0.1f, 0.3f, 0}},
    {"accessoryTrayFlight", {0, 0, 0.35f, 1}},
    {"accessoryTrayGrowth", {0, 0.4f, 0.2f, 1.1f, 0.35f, 1}},
    {"accessoryFall", {0, 0, 0.6f, 1}},
    {"clothIntro", {0, 0, 0.3f, 1.1f, 0.5f, 1}},
    // Added to the trailing cloth's scale factor and dip: none at rest.
    {"clothHoverSwell", {0, 0, 0.15f, 0.12f, 0.3f, 0.08f}},
    {"clothFlight", {0, 0, 0.5f, 1}},
    {"chairRaise", {0, 0, 0.8f, 1}},
    {"chairLower", {0, 1, 0.8f, 0}},
    {"chairDip", {0, 0, 0.5f, 1, 1, 0}},
    {"shadingFirst", {0, 0.6f, 0.5f, 1, 1, 0.6f}},
    {"shadingSecond", {0, 0.2f, 1, 0.5f}},
    {"stripActiveCurve", {0, 0, 0.15f, 1.1f, 0.25f, 1}},
    {"stripNormalCurve", {0, 0, 0.2f, 1}},
    {"stripPopCurve", {0, 0, 0.15f, 1.2f, 0.25f, 1}},
    {"stripDelayCurve", {0, 0, 1, 0.4f}},
    {"stripIntroCurve", {0, 0, 0.2f, 1.15f, 0.35f, 1}},
    {"entranceCurve", {0, 0, 1.5f, 1}},
    {"toolEffectCurve", {0, 1, 0.6f, 0}},
};

PlayerDataGameObject TuningObject()
{
    PlayerDataGameObject object;
    object.name = "Salon Tuning";
    PlayerDataScript script = GameScript("SalonTuning");
    for (const auto& [name, keys] : kTuningCurves)
        script.fields.push_back({name, Curve(keys)});
    PlayerDataValue presets;
    presets.kind = PlayerDataValueKind::kRecordList;
    presets.records = {{{"curve", Curve({0, 0, 0.5f, 1, 1, 0})}, {"period", Number(PlayerDataValueKind::kFloat, 1)}},
                       {{"curve", Curve({0, 0.2f, 0.25f, 1, 0.75f, 0.4f, 1, 0.2f})}, {"period", Number(PlayerDataValueKind::kFloat, 0.6)}}};
    script.fields.push_back({"touchLerpPresets", presets});
    script.fields.push_back({"touchLerpPresetIndex", Number(PlayerDataValueKind::kInt, 0)});
    object.scripts.push_back(script);
    return object;
}

// A quad with a mesh renderer, placed and coloured by ConfigureShape.
PlayerDataGameObject Shape(const char* name)
{
    PlayerDataGameObject shape;
    shape.name = name;
    shape.componentClassIDs.push_back(kClassMeshFilter);
    shape.componentClassIDs.push_back(kClassMeshRenderer);
    shape.buildMesh = &BuildQuadMesh;
    return shape;
}

// The salon's cover is shown at load until the customer's entrance opens it.
PlayerDataGameObject CoverObject(bool shownAtStart)
{
    PlayerDataGameObject cover = Shape(kCoverName);
    PlayerDataScript fader = GameScript("RendererFader");
    fader.fields = {{"showOnStart", Number(PlayerDataValueKind::kBool, shownAtStart ? 1 : 0)}};
    cover.scripts.push_back(fader);
    return cover;
}

// The salon's cover rides on the shelf camera, which draws last: so it covers
// the salon's picture and the shelf's alike, on whichever tray the shelf is.
PlayerDataGameObject ShelfRigWithCover()
{
    PlayerDataGameObject rig = ShelfRigObject();
    const PlayerDataGameObject cover = CoverObject(true);
    PlayerDataChild onCamera{kCoverName, 0, Vector3f(0, 0, kCoverDistance), cover.buildMesh, Vector3f(4, 4, 1), Vector3f(0, 180, 0)};
    onCamera.scripts = cover.scripts;
    rig.children.push_back(onCamera);
    return rig;
}

// The salon's colour palette with the colour presets the tools draw from
// (side, slot, amount).
const float kColourPresets[][3] = {{0, 2, 0.6f}, {0, 7, 1}, {1, 4, 0.8f}, {1, 10, 0.5f}};

PlayerDataGameObject PaletteObject()
{
    PlayerDataGameObject palette;
    palette.name = "Colour Palette";
    PlayerDataScript script = GameScript("ColourPalette");
    PlayerDataValue presets;
    presets.kind = PlayerDataValueKind::kRecordList;
    for (const auto& preset : kColourPresets)
        presets.records.push_back({{"side", Number(PlayerDataValueKind::kInt, preset[0])},
                                   {"slot", Number(PlayerDataValueKind::kInt, preset[1])},
                                   {"amount", Number(PlayerDataValueKind::kFloat, preset[2])}});
    script.fields = {{"presets", presets}};
    palette.scripts.push_back(script);
    return palette;
}

PlayerDataValue Gradient(std::vector<float> colourKeys, std::vector<float> alphaKeys)
{
    PlayerDataValue gradient;
    gradient.kind = PlayerDataValueKind::kGradient;
    gradient.keys = std::move(colourKeys);
    gradient.alphaKeys = std::move(alphaKeys);
    return gradient;
}

// A scene's singleton: one script, stored (and woken) before the rest.
PlayerDataGameObject SingletonObject(const char* name, const char* className, std::vector<PlayerDataField> fields)
{
    PlayerDataGameObject object;
    object.name = name;
    PlayerDataScript script = GameScript(className);
    script.executionOrder = kSingletonExecutionOrder;
    script.fields = std::move(fields);
    object.scripts.push_back(script);
    return object;
}

// The touch manager on every device: the player's touches come from the
// touch script or the window.
PlayerDataGameObject TouchInputObject()
{
    return SingletonObject("Touch Input", "TouchInput",
                           {{"inputCamera", Reference("Salon Camera/Camera")},
                            {"alwaysUseTouches", Number(PlayerDataValueKind::kBool, 1)}});
}

// Four stations along the salon, the first shown on the left, as its marker
// on the strip.
const float kStationX[] = {-3, -1, 1, 3};

std::vector<PlayerDataField> AttachRule(int kind, std::vector<int> types)
{
    PlayerDataValue list;
    list.kind = PlayerDataValueKind::kIntArray;
    list.ints = std::move(types);
    return {{"kind", Number(PlayerDataValueKind::kInt, kind)}, {"targetTypes", list}};
}

// Picked up, attached, falling, over the body, off it again.
std::vector<PlayerDataField> AccessorySounds(int itemId)
{
    return {{"itemId", Number(PlayerDataValueKind::kInt, itemId)},
            {"sounds", References({"asset:Step Sound A", "asset:Step Sound B", "asset:Step Sound C", "asset:Step Sound D",
                                   "asset:Step Sound A"})}};
}

PlayerDataGameObject GameControllerObject()
{
    PlayerDataGameObject object;
    object.name = "Game Controller";
    PlayerDataScript script = GameScript("GameController");
    script.executionOrder = kRootExecutionOrder;
    std::vector<std::vector<PlayerDataField>> stations;
    for (size_t i = 0; i < sizeof(kStationX) / sizeof(kStationX[0]); ++i)
        stations.push_back({{"id", Number(PlayerDataValueKind::kInt, double(i))},
                            {"position", Floats(PlayerDataValueKind::kVector3, kStationX[i], 1.7f, -7)}});
    // Two hair-colour gradients: warm browns to copper, and rose to violet.
    const std::vector<float> opaque = {1, 0, 1, 1};
    auto preset = [](const char* name, std::vector<float> keys, const std::vector<float>& alpha) {
        return std::vector<PlayerDataField>{{"name", Text(PlayerDataValueKind::kString, name)},
                                            {"gradient", Gradient(std::move(keys), alpha)}};
    };
    script.fields = {
        {"finishButton", Reference("Finish Button/FinishButton")},
        {"timeOfDay", Reference("Time Of Day/TimeOfDay")},
        {"tuning", Reference("Salon Tuning/SalonTuning")},
        {"hairSettings", Record({{"cutPiecePrefab", Reference("Cut Hair Piece/CutHairPiece")},
                                 {"poolSize", Number(PlayerDataValueKind::kInt, 80)}})},
        {"particleEffects", Reference("Particle Effects/ParticleEffectsManager")},
        {"clothSpawner", Reference("Cloth Visual Spawner/ClothVisualSpawner")},
        // Kind 0 goes on the hair, 1 on the head, 2 on the face before the hair.
        {"accessoryDrag", Record({{"attachRules", RecordList({AttachRule(0, {6}), AttachRule(1, {1}), AttachRule(2, {2, 6})})},
                                  {"soundTable", RecordList({AccessorySounds(1), AccessorySounds(2), AccessorySounds(3),
                                                             AccessorySounds(4), AccessorySounds(5)})}})},
        {"cameraModule", Record({{"camera", Reference("Salon Camera/Camera")},
                                 {"secondCamera", Reference("Salon Camera/Camera")}})},
        {"stationModule", Record({{"stations", RecordList(stations)}, {"handle", Reference("Station Handle/StationHandle")}})},
        {"soundSetModule", Record({{"soundSet", Reference("Salon Sound Set/SalonSoundSet")}})},
        {"musicPlayer", Record({{"libraryHolder", Reference("Music Library")},
                                {"musicVolume", Number(PlayerDataValueKind::kFloat, 0.35)},
                                {"crossFadeDuration", Number(PlayerDataValueKind::kFloat, 1)}})},
        {"materialsModule", Record({{"materialA", Reference("asset:Salon Window")},
                                    {"materialB", Reference("asset:Salon Window Frame")},
                                    {"meshFilter", Reference("Salon Window/MeshFilter")}})},
        {"salonModuleE", Record({{"presets", RecordList({preset("Warm Browns", {0.35f, 0.2f, 0.1f, 0, 0.8f, 0.45f, 0.2f, 1}, opaque),
                                                         preset("Rose Violet", {0.95f, 0.5f, 0.7f, 0, 0.5f, 0.3f, 0.85f, 1}, opaque)})},
                                 {"index", Number(PlayerDataValueKind::kInt, 0)}})},
    };
    for (PlayerDataField& field : CustomerControllerFields())
        script.fields.push_back(std::move(field));
    for (PlayerDataField& field : SalonToolFields())
        script.fields.push_back(std::move(field));
    object.scripts.push_back(script);
    return object;
}

// The time bands' and weathers' looks, stored inactive as the time of day's
// templates: a band's background mesh and window colour, a weather's tint.
struct LookRecipe
{
    const char* name;
    bool band;
    ColorRGBAf color;
    bool wantsLights;
    void (*buildMesh)(Mesh& mesh); // the window's shape in this band
};

const LookRecipe kLooks[] = {
    {"Look Night", true, ColorRGBAf(0.12f, 0.15f, 0.35f, 1), true, &BuildQuadMesh},
    {"Look Day", true, ColorRGBAf(0.62f, 0.84f, 1, 1), false, &BuildQuadMesh},
    {"Look Evening", true, ColorRGBAf(0.98f, 0.6f, 0.4f, 1), true, &BuildQuadMesh},
    {"Look Clear", false, ColorRGBAf(1, 1, 1, 1), false, nullptr},
    {"Look Rain", false, ColorRGBAf(0.7f, 0.75f, 0.85f, 1), false, nullptr},
    {"Look Snow", false, ColorRGBAf(0.9f, 0.95f, 1, 1), true, nullptr},
};

PlayerDataValue DayOfYear(int day, int month)
{
    return Record({{"first", Number(PlayerDataValueKind::kInt, day)}, {"second", Number(PlayerDataValueKind::kInt, month)}});
}

void AddTimeOfDay(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject object;
    object.name = "Time Of Day";
    PlayerDataScript script = GameScript("TimeOfDay");
    auto band = [](const char* name, float start) {
        return std::vector<PlayerDataField>{{"name", Text(PlayerDataValueKind::kString, name)},
                                            {"startHour", Number(PlayerDataValueKind::kFloat, start)}};
    };
    auto weather = [](const char* name, float weight) {
        return std::vector<PlayerDataField>{{"name", Text(PlayerDataValueKind::kString, name)},
                                            {"weight", Number(PlayerDataValueKind::kFloat, weight)}};
    };
    // Snow only in the winter months, December to February.
    std::vector<PlayerDataField> snow = weather("Snow", 0);
    snow.push_back({"dateRules", RecordList({{{"value", Number(PlayerDataValueKind::kFloat, 2)},
                                              {"start", DayOfYear(1, 12)},
                                              {"end", DayOfYear(29, 2)}}})});
    std::vector<std::vector<PlayerDataField>> templates;
    for (const LookRecipe& look : kLooks)
        templates.push_back({{"look", Reference(look.name)}});
    script.fields = {
        {"timeBands", RecordList({band("Night", 0), band("Day", 6), band("Evening", 18)})},
        {"resourcePrefix", Text(PlayerDataValueKind::kString, "Look ")},
        {"weathers", RecordList({weather("Clear", 2), weather("Rain", 1), snow})},
        {"lookTemplates", RecordList(templates)},
    };
    object.scripts.push_back(script);
    objects.push_back(object);

    for (const LookRecipe& recipe : kLooks)
    {
        PlayerDataGameObject look;
        look.name = recipe.name;
        look.active = false;
        PlayerDataScript lookScript = GameScript(recipe.band ? "TimeBandLook" : "WeatherLook");
        lookScript.fields = {{"color", Floats(PlayerDataValueKind::kColor, recipe.color.r, recipe.color.g, recipe.color.b, 1)},
                             {"wantsLights", Number(PlayerDataValueKind::kBool, recipe.wantsLights ? 1 : 0)}};
        if (recipe.band)
        {
            look.componentClassIDs.push_back(kClassMeshFilter);
            look.buildMesh = recipe.buildMesh;
            lookScript.fields.push_back({"meshSource", Reference((core_string(recipe.name) + "/MeshFilter").c_str())});
        }
        look.scripts.push_back(lookScript);
        objects.push_back(look);
    }
}

// The sound player of a scene: its pools are made when it starts.
PlayerDataGameObject SoundPlayerObject()
{
    return SingletonObject("Sound Player", "SoundPlayer",
                           {{"oneShotSourceCount", Number(PlayerDataValueKind::kInt, 10)},
                            {"loopSourceCount", Number(PlayerDataValueKind::kInt, 5)}});
}

// The sounds of a scene with a camera, as script assets over the game's
// clips (GameAudio.h); the salon's also the step sequence of an entrance.
struct SoundRecipe
{
    const char* name;
    const char* kind; // the definition's class
    std::vector<std::string> clips;
    float volume;
};

const SoundRecipe kSounds[] = {
    {"Ambience Loop", "LoopSoundDefinition", {"asset:Salon Ambience"}, 0.5f},
    {"Pump Sound", "LoopSoundDefinition", {"asset:Pump Loop"}, 0.6f},
    {"Step Sound A", "OneShotSoundDefinition", {"asset:Chirp Tick"}, 0.5f},
    {"Step Sound B", "OneShotSoundDefinition", {"asset:Chirp Pop"}, 0.5f},
    {"Step Sound C", "OneShotSoundDefinition", {"asset:Chirp Up"}, 0.5f},
    {"Step Sound D", "OneShotSoundDefinition", {"asset:Chirp Tick", "asset:Chirp Pop"}, 0.5f},
    {"Chair Lower Sound", "OneShotSoundDefinition", {"asset:Chirp Down"}, 0.7f},
    {"Chair Raise Sound", "OneShotSoundDefinition", {"asset:Chirp Up"}, 0.7f},
    {"Radio On Sound", "OneShotSoundDefinition", {"asset:Chirp Up"}, 0.6f},
    {"Radio Off Sound", "OneShotSoundDefinition", {"asset:Chirp Down"}, 0.6f},
    {"Radio Next Sound", "OneShotSoundDefinition", {"asset:Chirp Tick"}, 0.6f},
    {"Menu Arrival Sound", "OneShotSoundDefinition", {"asset:Chirp Pop"}, 0.6f},
};

dynamic_array<PlayerDataScriptableAsset> SoundAssets(size_t buildIndex)
{
    dynamic_array<PlayerDataScriptableAsset> sounds;
    if (buildIndex == 0)
        return sounds;
    for (const SoundRecipe& recipe : kSounds)
    {
        PlayerDataScriptableAsset sound{recipe.name, GameScript(recipe.kind)};
        sound.script.fields = {{"clips", References(recipe.clips)},
                               {"volume", Number(PlayerDataValueKind::kFloat, recipe.volume)}};
        if (std::strcmp(recipe.name, "Ambience Loop") == 0)
            sound.script.fields.push_back({"fadeInTime", Number(PlayerDataValueKind::kFloat, 0.5)});
        if (std::strcmp(recipe.name, "Step Sound D") == 0)
        {
            sound.script.fields.push_back({"randomPitch", Number(PlayerDataValueKind::kBool, 1)});
            sound.script.fields.push_back({"pitchRange", Floats(PlayerDataValueKind::kVector2, 0.9f, 1.1f)});
        }
        sounds.push_back(sound);
    }
    // The menu's customers refer to the entrance steps too.
    if (buildIndex == 0)
        return sounds;
    PlayerDataScriptableAsset steps{"Entrance Steps", GameScript("StepSequence")};
    std::vector<std::vector<PlayerDataField>> events;
    for (int i = 0; i < 4; ++i)
        events.push_back({{"time", Number(PlayerDataValueKind::kFloat, 0.4 * i)}, {"kind", Number(PlayerDataValueKind::kInt, i)}});
    steps.script.fields = {{"startOffset", Number(PlayerDataValueKind::kFloat, 0.2)},
                           {"panCurve", Curve({0, -0.3f, 1, 0.3f})},
                           {"volumeCurve", Curve({0, 0.6f, 1, 0.9f})},
                           {"events", RecordList(events)}};
    sounds.push_back(steps);
    return sounds;
}

// The salon's sound set, its music library (three tracks) and the radio
// with its dial and the dial's range.
const std::pair<const char*, float> kMusicTracks[] = {{"asset:Music 90", 90}, {"asset:Music 115", 115}, {"asset:Music 120", 120}};

void AddSalonSound(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject set;
    set.name = "Salon Sound Set";
    PlayerDataScript sounds = GameScript("SalonSoundSet");
    sounds.fields = {{"ambienceLoop", Reference("asset:Ambience Loop")},
                     {"sequenceSoundA", Reference("asset:Step Sound A")},
                     {"sequenceSoundB", Reference("asset:Step Sound B")},
                     {"sequenceSoundC", Reference("asset:Step Sound C")},
                     {"sequenceSoundD", Reference("asset:Step Sound D")},
                     {"chairLowerSound", Reference("asset:Chair Lower Sound")},
                     {"chairRaiseSound", Reference("asset:Chair Raise Sound")},
                     {"pumpLoop", Reference("asset:Pump Sound")}};
    set.scripts.push_back(sounds);
    objects.push_back(set);

    PlayerDataGameObject library;
    library.name = "Music Library";
    PlayerDataScript tracks = GameScript("MusicLibrary");
    std::vector<std::vector<PlayerDataField>> records;
    for (const auto& [clip, bpm] : kMusicTracks)
        records.push_back({{"clip", Reference(clip)}, {"bpm", Number(PlayerDataValueKind::kFloat, bpm)}});
    tracks.fields = {{"tracks", RecordList(records)}};
    library.scripts.push_back(tracks);
    objects.push_back(library);

    PlayerDataGameObject range;
    range.name = kDialRangeName;
    range.componentClassIDs.push_back(kClassBoxCollider);
    objects.push_back(range);

    objects.push_back(Shape("Radio Dial"));
    PlayerDataGameObject radio = Shape(kRadioName);
    radio.componentClassIDs.push_back(kClassBoxCollider);
    radio.componentClassIDs.push_back(kClassAnimation);
    PlayerDataScript prop = GameScript("RadioProp");
    prop.fields = {{"switchOnSound", Reference("asset:Radio On Sound")},
                   {"switchOffSound", Reference("asset:Radio Off Sound")},
                   {"nextTrackSound", Reference("asset:Radio Next Sound")},
                   {"tapCollider", Reference("Radio/BoxCollider")},
                   {"radioAnimation", Reference("Radio/Animation")},
                   {"dialRenderer", Reference("Radio Dial/MeshRenderer")},
                   {"dialCurve", Curve({0, 0, 0.4f, 1})},
                   {"dialRangeCollider", Reference(FormatString("%s/BoxCollider", kDialRangeName).c_str())}};
    radio.scripts.push_back(prop);
    objects.push_back(radio);
}

// The salon's own objects after the scenery: the finish button with the
// strip of stations, the particle pools with their burst prefabs, the drag
// follower, the time of day with its looks, the first station's setter and
// the cut-piece prefab.
void AddSalonObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    auto isAccessory = [](const char* name) {
        for (const AccessoryRecipe& accessory : kAccessories)
            if (std::strcmp(name, accessory.name) == 0)
                return true;
        return IsSwatch(name) || std::strcmp(name, "Salon Chair") == 0 || std::strcmp(name, "Chair Seat") == 0 ||
               std::strncmp(name, "Station Handle", 14) == 0 ||
               std::strcmp(name, "Sing Along Microphone") == 0;
    };
    for (const Surface& prop : kSalonProps)
        if (std::strcmp(prop.name, kFinishButtonName) != 0 && std::strcmp(prop.name, "Drag Follower") != 0 &&
            std::strncmp(prop.name, kRadioName, sizeof(kRadioName) - 1) != 0 && !isAccessory(prop.name))
            objects.push_back(Shape(prop.name));
    for (const AccessoryRecipe& recipe : kAccessories)
    {
        PlayerDataGameObject accessory = Shape(recipe.name);
        // A box: it turns with its strand and shows from either side.
        accessory.buildMesh = &BuildCubeMesh;
        accessory.active = recipe.active;
        accessory.componentClassIDs.push_back(kClassBoxCollider);
        PlayerDataScript script = GameScript("HairAccessory");
        // A drag grows what it pulls from the tray to this: the template's own size.
        Vector3f size(1, 1, 1);
        for (const Surface& prop : kSalonProps)
            if (std::strcmp(prop.name, recipe.name) == 0)
                size = prop.scale;
        script.fields = {{"kind", Number(PlayerDataValueKind::kInt, recipe.kind)},
                         {"itemId", Number(PlayerDataValueKind::kInt, recipe.itemId)},
                         {"targetScale", Floats(PlayerDataValueKind::kVector3, size.x, size.y, size.z)}};
        accessory.scripts.push_back(script);
        objects.push_back(accessory);
    }

    // The trailing cloth's template: its shapes and light direction wait
    // switched off until a swatch shows one.
    PlayerDataGameObject clothVisual;
    clothVisual.name = kClothVisualName;
    clothVisual.active = false;
    std::vector<std::vector<PlayerDataField>> variants;
    for (const SwatchRecipe& recipe : kSwatches)
    {
        const char* shape = kClothVisualShapes[&recipe - kSwatches];
        // Upright just behind the swatch and peeking out below it, once the
        // intro has tipped the visual (its look along (0, -1, 0.8)) and grown
        // it by 0.3: turned back by that tip, in the grown scale's units.
        PlayerDataChild child{shape, -1, Vector3f(0, -0.004f, 0.156f), &BuildCubeMesh, Vector3f(0.4f, 0.37f, 0.03f)};
        child.localEuler = Vector3f(-51.34f, 0, 0);
        child.active = false;
        clothVisual.children.push_back(child);
        variants.push_back({{"clothId", Number(PlayerDataValueKind::kInt, recipe.clothId)},
                            {"objects", References({shape})}});
    }
    PlayerDataChild light{"Cloth Light", -1, Vector3f(0, 0, 0)};
    light.localEuler = Vector3f(35, -30, 0);
    light.active = false;
    clothVisual.children.push_back(light);
    PlayerDataScript visual = GameScript("ClothItemVisual");
    visual.fields = {{"variants", RecordList(variants)}, {"lightReference", Reference("Cloth Light/Transform")}};
    clothVisual.scripts.push_back(visual);
    objects.push_back(clothVisual);

    PlayerDataGameObject spawner;
    spawner.name = "Cloth Visual Spawner";
    PlayerDataScript spawnerScript = GameScript("ClothVisualSpawner");
    spawnerScript.fields = {{"prefab", Reference((std::string(kClothVisualName) + "/ClothItemVisual").c_str())},
                            {"material", Reference((std::string("asset:") + kClothVisualMaterialName).c_str())},
                            {"tint", Floats(PlayerDataValueKind::kColor, 1, 1, 1, 1)}};
    spawner.scripts.push_back(spawnerScript);
    objects.push_back(spawner);

    for (const SwatchRecipe& recipe : kSwatches)
    {
        PlayerDataGameObject swatch = Shape(recipe.name);
        swatch.buildMesh = &BuildCubeMesh;
        swatch.componentClassIDs.push_back(kClassBoxCollider);
        PlayerDataScript item = GameScript("ClothItem");
        item.fields = {{"kind", Number(PlayerDataValueKind::kInt, 3)},
                       {"itemId", Number(PlayerDataValueKind::kInt, recipe.itemId)},
                       {"clothId", Number(PlayerDataValueKind::kInt, recipe.clothId)},
                       {"material", Reference((std::string("asset:") + recipe.name).c_str())}};
        swatch.scripts.push_back(item);
        objects.push_back(swatch);
    }

    PlayerDataGameObject chair = Shape("Salon Chair");
    chair.buildMesh = &BuildCubeMesh;
    chair.children = {{"Chair Seat", -1, Vector3f(0, 2.5f, 0), &BuildCubeMesh, Vector3f(1.1f, 0.8f, 1.1f)}};
    PlayerDataScript lift = GameScript("ChairLift");
    lift.fields = {{"seatPart", Reference("Chair Seat/Transform")}};
    chair.scripts.push_back(lift);
    objects.push_back(chair);

    // The handle starts on its first stop, the track's end nearer the chair.
    PlayerDataGameObject track = Shape("Station Handle Track");
    track.buildMesh = &BuildCubeMesh;
    track.children = {{"Handle First Stop", -1, Vector3f(-0.5f, 0, 0)}, {"Handle Last Stop", -1, Vector3f(0.5f, 0, 0)}};
    objects.push_back(track);
    PlayerDataGameObject handle = Shape("Station Handle");
    handle.buildMesh = &BuildCubeMesh;
    handle.componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript handleScript = GameScript("StationHandle");
    handleScript.fields = {{"firstStop", Reference("Handle First Stop/Transform")},
                           {"lastStop", Reference("Handle Last Stop/Transform")}};
    handle.scripts.push_back(handleScript);
    objects.push_back(handle);

    PlayerDataGameObject microphone = Shape("Sing Along Microphone");
    microphone.buildMesh = &BuildCubeMesh;
    microphone.componentClassIDs.push_back(kClassBoxCollider);
    microphone.scripts.push_back(GameScript("SingAlongHandler"));
    objects.push_back(microphone);

    PlayerDataGameObject button = Shape(kFinishButtonName);
    button.componentClassIDs.push_back(kClassBoxCollider);
    button.scripts.push_back(GameScript("WorldSpaceButton"));
    PlayerDataScript finish = GameScript("FinishButton");
    finish.fields = {{"button", Reference("Finish Button/WorldSpaceButton")},
                     {"fader", Reference("Screen Cover/RendererFader")},
                     {"stripSlider", Reference("Strip Slider/StripSlider")}};
    button.scripts.push_back(finish);
    objects.push_back(button);

    PlayerDataGameObject strip;
    strip.name = kStripSliderName;
    strip.componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript slider = GameScript("StripSlider");
    slider.fields = {{"itemParent", Reference("Strip Slider/Transform")},
                     {"template", Reference("Strip Marker/Transform")},
                     {"handleColour", Floats(PlayerDataValueKind::kColor, 1, 0.45f, 0.65f, 1)},
                     {"stripCollider", Reference("Strip Slider/BoxCollider")}};
    strip.scripts.push_back(slider);
    objects.push_back(strip);

    PlayerDataGameObject effects;
    effects.name = "Particle Effects";
    PlayerDataScript manager = GameScript("ParticleEffectsManager");
    std::vector<std::vector<PlayerDataField>> pools;
    static const char* const kBurstNames[kBurstPoolCount] = {"Burst 0", "Burst 1", "Burst 2", "Burst 3", "Burst 4", "Burst 5", "Burst 6"};
    for (int i = 0; i < kBurstPoolCount; ++i)
        pools.push_back({{"prefab", Reference(kBurstNames[i])}, {"instanceCount", Number(PlayerDataValueKind::kInt, i == 0 ? 3 : 1)}});
    manager.fields = {{"pools", RecordList(pools)}};
    effects.scripts.push_back(manager);
    objects.push_back(effects);
    for (const char* name : kBurstNames)
    {
        PlayerDataGameObject burst;
        burst.name = name;
        burst.active = false;
        burst.componentClassIDs.push_back(kClassParticleSystem);
        burst.componentClassIDs.push_back(kClassParticleSystemRenderer);
        objects.push_back(burst);
    }

    PlayerDataGameObject follower = Shape("Drag Follower");
    follower.scripts.push_back(GameScript("DragFollower"));
    objects.push_back(follower);

    AddTimeOfDay(objects);

    PlayerDataGameObject setter;
    setter.name = "Start Station Setter";
    PlayerDataScript station = GameScript("StartStationSetter");
    station.fields = {{"station", Number(PlayerDataValueKind::kInt, 1)}};
    setter.scripts.push_back(station);
    objects.push_back(setter);

    PlayerDataGameObject piece;
    piece.name = "Cut Hair Piece";
    piece.active = false;
    piece.scripts.push_back(GameScript("CutHairPiece"));
    objects.push_back(piece);

    AddSalonSound(objects);
    AddCustomerObjects(objects, true);
    AddSalonScenery(objects);
    AddShelfObjects(objects);
}

dynamic_array<PlayerDataGameObject> SceneObjects(const SceneRecipe& recipe)
{
    dynamic_array<PlayerDataGameObject> objects;
    if (recipe.cameraName != nullptr)
    {
        PlayerDataGameObject camera;
        camera.name = recipe.cameraName;
        camera.componentClassIDs.push_back(kClassCamera);
        camera.componentClassIDs.push_back(kClassAudioListener);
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
        objects.push_back(Shape(recipe.surfaces[i].name));
    if (&recipe == &kScenes[2])
        objects.push_back(ShelfRigWithCover());
    else if (recipe.cameraName != nullptr)
        objects.push_back(CoverObject(false));
    if (&recipe == &kScenes[2])
    {
        objects.push_back(PaletteObject());
        AddSalonObjects(objects);
    }
    if (&recipe == &kScenes[1])
    {
        AddMenuObjects(objects);
        AddCustomerObjects(objects, false);
    }
    return objects;
}
} // namespace

namespace
{
// The customers are made at the options' hair density, then the default again.
struct ScopedHairDensity
{
    int saved;
    explicit ScopedHairDensity(int density) : saved(CustomerHairDensity()) { SetCustomerHairDensity(density); }
    ~ScopedHairDensity() { SetCustomerHairDensity(saved); }
    ScopedHairDensity(const ScopedHairDensity&) = delete;
    ScopedHairDensity& operator=(const ScopedHairDensity&) = delete;
};
} // namespace

GameSceneObjects MakeGameSceneObjects(const GameDataOptions& options)
{
    const ScopedHairDensity density(options.customerHairDensity);
    GameSceneObjects scenes;
    for (const SceneRecipe& recipe : kScenes)
    {
        dynamic_array<PlayerDataGameObject> objects;
        objects.push_back(DeviceQualityObject());
        objects.push_back(SoundPlayerObject());
        AddDeveloperAids(objects, options.testAssembly.empty());
        if (&recipe == &kScenes[2])
        {
            objects.push_back(TouchInputObject());
            objects.push_back(GameControllerObject());
        }
        if (&recipe == &kScenes[1])
            AddMenuLeadObjects(objects);
        // The game's loader shows the logo and loads the menu; the test
        // data's stays put, its runner loads the scenes itself.
        if (&recipe == &kScenes[0] && options.testAssembly.empty())
            AddLoaderObjects(objects);
        for (const PlayerDataGameObject& object : SceneObjects(recipe))
            objects.push_back(object);
        if (&recipe == &kScenes[1])
            AddMenuDebugAids(objects);
        if (recipe.surfaceCount != 0)
            objects.push_back(TuningObject());
        scenes.push_back(objects);
    }
    if (!options.testAssembly.empty())
    {
        PlayerDataGameObject runner;
        runner.name = "Game Test Runner";
        PlayerDataScript script;
        script.className = "GameTestRunner";
        script.nameSpace = "KavoSalon.Tests";
        script.assemblyName = GetLastPathNameComponent(options.testAssembly.c_str());
        runner.scripts.push_back(script);
        // In every scene, so a run may start from any (-firstScene); the
        // first runner to start keeps running across loads, later ones leave.
        for (auto& scene : scenes)
            scene.push_back(runner);
        AddFieldProbe(scenes[0], options.testAssembly);
        AddRenderQueueProbe(scenes[0]);
        AddWakeOrderProbe(scenes[0], script.assemblyName);
    }
    return scenes;
}

bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, const GameSceneObjects& scenes, core_string& error)
{
    const ScopedHairDensity density(options.customerHairDensity);
    if (scenes.size() != kSceneCount)
    {
        error = FormatString("the game has %zu scenes, the recipe %zu", kSceneCount, scenes.size());
        return false;
    }
    PlayerDataOptions data;
    data.scenePaths.clear();
    for (const SceneRecipe& recipe : kScenes)
        data.scenePaths.push_back(core_string(recipe.path));
    data.scriptAssemblies = {options.engineAssembly, options.uiAssembly, options.gameAssembly};
    // The plug-in's script side: the game saves its photos through it.
    if (!options.pluginAssembly.empty())
    {
        data.scriptAssemblies.push_back(options.pluginAssembly);
        if (!options.jsonAssembly.empty())
            data.libraryAssemblies.push_back(options.jsonAssembly);
    }
    if (!options.testAssembly.empty())
        data.scriptAssemblies.push_back(options.testAssembly);
    for (const core_string& probe : options.probeAssemblies)
        data.scriptAssemblies.push_back(probe);
    data.scriptFields = true;
    data.configureComponent = &ConfigureGameComponent;
    data.configureSettings = &ConfigureGameSettings;
    data.makeFirstSceneAssets = &MakeLoaderAssets;
    data.makeLaterSceneAssets = &MakeSceneAssets;
    data.makeLaterSharedAssets = &MakeSharedAssets;
    for (size_t i = 1; i < kSceneCount; ++i)
        data.laterScenes.push_back(scenes[i]);
    data.scriptableAssets.resize(kSceneCount);
    for (size_t i = 0; i < kSceneCount; ++i)
    {
        data.scriptableAssets[i] = DeviceFilterAssets();
        for (const PlayerDataScriptableAsset& sound : SoundAssets(i))
            data.scriptableAssets[i].push_back(sound);
    }
    for (size_t scene : {1, 2})
        for (const PlayerDataScriptableAsset& customer : CustomerScriptAssets(scene == 2))
            data.scriptableAssets[scene].push_back(customer);
    for (const PlayerDataScriptableAsset& look : MenuScriptAssets())
        data.scriptableAssets[1].push_back(look);
    data.scriptableAssets[2].push_back(FlyerLoopSound());
    // The console's lines are set in the built-in font: its stored field
    // needs the font class.
    TextRenderingPrivate::RegisterFontClassCallbacks();
    data.builtinReferences.push_back("Arial.ttf/Font");
    data.resourcePrefabs.push_back(CustomerPreviewPrefab());
    // The plug-in's services read the game's own entry (its analytics, tiles
    // and promotion download).
    if (!options.pluginAssembly.empty())
        data.resourcePrefabs.push_back(PluginConfigSetPrefab("Game App Entry", kGameBundleIdentifier));
    s_WithProbe = !options.testAssembly.empty();
    if (s_WithProbe)
    {
        data.builtinReferences.push_back(kProbeBuiltinMesh);
        data.makeResourceAssets = &MakeProbeResources;
        data.resourcePrefabs.push_back(ProbeResourcePrefab(options.testAssembly));
        PlayerDataScriptableAsset settings;
        settings.name = "Probe Settings";
        settings.script.className = "ProbeSettings";
        settings.script.nameSpace = "KavoSalon.Tests";
        settings.script.assemblyName = GetLastPathNameComponent(options.testAssembly.c_str());
        settings.script.fields = {{"volume", Number(PlayerDataValueKind::kFloat, 0.75)},
                                  {"label", Text(PlayerDataValueKind::kString, "quiet")}};
        data.scriptableAssets[0].push_back(settings);
    }
    const bool written = WritePlayerDataFolder(folder, error, scenes[0], data) && WriteGameAudioResource(folder, error);
    s_Scene = nullptr;
    s_WithProbe = false;
    for (Object*& shader : s_SharedShaders)
        shader = nullptr;
    s_SurfaceMaterials.clear();
    s_PropMaterials.clear();
    s_BurstMaterial = 0;
    s_CoverMaterial = 0;
    s_RadioClips.clear();
    s_White = nullptr;
    ClearCustomerAssets();
    ClearMenuAssets();
    ClearSceneryAssets();
    ClearShelfAssets();
    return written;
}

Vector2f SalonScreenPoint(const Vector3f& world, float width, float height)
{
    const SceneRecipe& salon = kScenes[2];
    const float pitch = salon.cameraEuler.x * float(M_PI) / 180.0f;
    const Vector3f v = world - salon.cameraPosition;
    // Turned by the pitch only (the salon camera has no yaw or roll).
    const float up = v.y * std::cos(pitch) + v.z * std::sin(pitch);
    const float ahead = v.z * std::cos(pitch) - v.y * std::sin(pitch);
    const float halfHeight = ahead * std::tan(30.0f * float(M_PI) / 180.0f);
    const float halfWidth = halfHeight * width / height;
    return Vector2f((v.x / halfWidth + 1.0f) * 0.5f * width, (1.0f - up / halfHeight) * 0.5f * height);
}

Vector3f SalonCameraPosition() { return kScenes[2].cameraPosition; }
Vector3f SalonCameraEuler() { return kScenes[2].cameraEuler; }

Vector3f SalonFinishButtonPoint()
{
    return FindSalonProp(kFinishButtonName);
}

bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, core_string& error)
{
    return WriteGameDataFolder(folder, options, MakeGameSceneObjects(options), error);
}
