// Builds the player's sample data folder: DataBuilder <output folder>.
// DataBuilder --golden[-nofog|-deferred|-prepass|-opaque] <output folder> builds
// the golden test scene instead (GoldenScene.h): with fog on the forward path,
// without fog, without fog on the deferred-shading or the light pre-pass path,
// or with fog and without the transparent quad.
// DataBuilder --game [--tests <test assembly>] <output folder> builds the
// game's data (GameScenes.h), with the game test runner and its assembly
// when --tests names one.
// Every variant writes beside the output folder first and moves the result
// into its place only when it is whole: after a failure (exit status 1, one
// line on standard error) the output folder holds nothing.
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Player/PlayerModules.h"
#include <cstdio>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/ImmediateGUI/IMGUIModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/SpriteRenderer.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Player/Player.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextMesh.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/UI/Canvas.h"
#include "Runtime/Utilities/StringUtilities.h"
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/GameScenes.h"
#include "tools/DataBuilder/GameShelf.h"
#include "tools/DataBuilder/GoldenScene.h"
#include "tools/DataBuilder/ProceduralMeshes.h"
#include "tools/DataBuilder/PlayerDataWriter.h"
#include "tools/DataBuilder/SampleAudioClips.h"
#include "tools/DataBuilder/PluginBundleFiles.h"
#include "tools/DataBuilder/PluginConfigSet.h"
#include "tools/DataBuilder/SampleBundleFiles.h"
#include "tools/DataBuilder/SampleGIData.h"
#include "tools/DataBuilder/SampleProcedural.h"
#include "tools/DataBuilder/SampleAnimation.h"
#include "tools/DataBuilder/SampleTextures.h"

namespace
{
using namespace GameRecipe;

const char kSpriteObjectName[] = "Checker Sprite";
const char kHeadObjectName[] = "Head";
const char kCubeObjectName[] = "Spinning Cube";
// Up and left of the sprite; a tap at (312, 184) in the 1024x768 view hits it.
const char kBoxObjectName[] = "Box";
const char kFallingBoxObjectName[] = "FallingBox";
const char kGroundObjectName[] = "Ground";
const char kRampObjectName[] = "Ramp";
const char kRollingBallObjectName[] = "RollingBall";
const char kToolTrailObjectName[] = "Tool Trail";

// A behaviour of the sample's own assembly.
PlayerDataScript SampleScript(const char* className)
{
    PlayerDataScript script;
    script.className = className;
    script.nameSpace = "VelmoSample";
    script.assemblyName = "SalonSample.dll";
    return script;
}

InstanceID s_SpinClip = 0;
InstanceID s_RigController = 0;
const char kRigObjectName[] = "Rig";
InstanceID s_SampleSprite = 0;
const char kSpriteMaterialName[] = "Sprites-Default.mat";
const char kParticleObjectName[] = "Sparkles";
const char kParticleShaderName[] = "Sample-Particle.shader";
const char kSampleTouchScriptName[] = "SampleTouches.txt";
const char kSalonTouchScriptName[] = "SalonTouches.txt";
InstanceID s_ParticleMaterial = 0;
const char kTitleObjectName[] = "Title Text";
// The built-in font's material (the first "Arial.ttf" row).
const char kFontMaterialName[] = "Arial.ttf";
// The built-in font itself (the overlay label's stored field).
const char kBuiltinFontName[] = "Arial.ttf/Font";
const char kBuiltinFontReference[] = "builtin:Arial.ttf/Font";

// The sparkles' material: our particle shader over the soft-dot sheet.
void MakeParticleMaterial(dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr || material == nullptr)
        return;
    texture->ResetToDefaults();
    BuildSoftDotSheetTexture(*texture);
    texture->SetName("Soft Dots");
    material->ResetToDefaults();
    material->SetName("Sparkles");
    material->SetShader(PPtr<Shader>::FromInstanceID(PlayerDataBuiltinStandIn(kParticleShaderName)).Get());
    // The shader is a stand-in while writing: the value goes straight into the stored map.
    material->GetSavedProperties().m_TexEnvs[FastPropertyName(FastPropertyName::IndexOf("_MainTex"))].m_Texture.instanceID =
        texture->GetInstanceID();
    assets.push_back(texture);
    assets.push_back(material);
    s_ParticleMaterial = material->GetInstanceID();
}

// The GI floor's and wall's materials: the lit shader with the realtime
// lightmap variant, each in its own colour.
const char kGILitShaderName[] = "Sample-GILit.shader";
InstanceID s_GIFloorMaterial = 0;
InstanceID s_GIWallMaterial = 0;

InstanceID MakeGIMaterial(dynamic_array<Object*>& assets, const char* name, const ColorRGBAf& color)
{
    Material* material = ObjectCast<Material>(ProduceObject(kClassMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    if (material == nullptr)
        return 0;
    material->ResetToDefaults();
    material->SetName(name);
    material->SetShader(PPtr<Shader>::FromInstanceID(PlayerDataBuiltinStandIn(kGILitShaderName)).Get());
    material->GetSavedProperties().m_Colors[FastPropertyName(FastPropertyName::IndexOf("_Color"))] = color;
    assets.push_back(material);
    return material->GetInstanceID();
}

MinMaxCurve LinearCurve(float from, float to)
{
    MinMaxCurve curve;
    curve.maxCurve.m_Curve.clear();
    Keyframe a(0.0f, from), b(1.0f, to);
    a.inSlope = a.outSlope = b.inSlope = b.outSlope = to - from;
    curve.maxCurve.m_Curve.push_back(a);
    curve.maxCurve.m_Curve.push_back(b);
    curve.maxCurve.InvalidateCache();
    curve.scalar = 1.0f;
    curve.minMaxState = kMinMaxCurveCurve;
    curve.RebuildFastCurves();
    return curve;
}

MinMaxCurve ConstantCurve(float value)
{
    MinMaxCurve curve;
    curve.scalar = value;
    curve.minMaxState = kMinMaxCurveConstant;
    curve.RebuildFastCurves();
    return curve;
}

// Sparkles rise from the default cone above
// the cube, pink fading to lavender and out over their life while their
// sheet runs through its four dots.
// A fixed seed keeps every run the same.
void ConfigureSparkles(ParticleSystem& system)
{
    ParticleSystemMainSettings& main = system.GetMainSettings();
    main.randomSeed = 20261218u;
    main.looping = true;
    main.lengthInSec = 2.0f;
    InitialModule& initial = system.GetInitialModule();
    initial.startLifetime = ConstantCurve(1.6f);
    initial.startSpeed = ConstantCurve(0.9f);
    initial.startSize = ConstantCurve(0.3f);
    system.GetEmissionModule().rate = ConstantCurve(14.0f);
    ColorModule& color = system.GetColorModule();
    color.enabled = true;
    color.gradient.minMaxState = kMinMaxGradientGradient;
    const GradientColorKey colors[2] = {{ColorRGBAf(1.0f, 0.55f, 0.75f, 1.0f), 0.0f},
                                        {ColorRGBAf(0.7f, 0.6f, 1.0f, 1.0f), 1.0f}};
    const GradientAlphaKey alphas[3] = {{1.0f, 0.0f}, {1.0f, 0.6f}, {0.0f, 1.0f}};
    color.gradient.maxGradient.SetKeys(colors, 2, alphas, 3);
    UVModule& sheet = system.GetUVModule();
    sheet.enabled = true;
    sheet.tilesX = sheet.tilesY = 2;
    sheet.frameOverTime = LinearCurve(0.0f, 1.0f);
}

// A one-unit sprite of the whole checker texture, pivot in its centre.
void MakeSampleSprite(dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    Sprite* sprite = ObjectCast<Sprite>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr || sprite == nullptr)
        return;
    texture->ResetToDefaults();
    BuildCheckerTexture(*texture);
    texture->SetName("Sprite Checker");
    const SpriteVertex vertices[4] = {{Vector3f(-0.5f, -0.5f, 0), Vector2f(0, 0)},
                                      {Vector3f(0.5f, -0.5f, 0), Vector2f(1, 0)},
                                      {Vector3f(0.5f, 0.5f, 0), Vector2f(1, 1)},
                                      {Vector3f(-0.5f, 0.5f, 0), Vector2f(0, 1)}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    sprite->SetName("Checker");
    sprite->SetMesh(vertices, 4, indices, 6);
    sprite->SetRect(Rectf(0, 0, 64, 64));
    sprite->SetPixelsToUnits(64);
    SpriteRenderData& rd = sprite->GetRD();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = Rectf(0, 0, 64, 64);
    // Units to texture pixels: 64 per unit, the pivot 32 pixels in.
    rd.uvTransform = Vector4f(64, 32, 64, 32);
    assets.push_back(texture);
    assets.push_back(sprite);
    s_SampleSprite = sprite->GetInstanceID();
}

// "Frame": a 32 x 32 sprite with 8-pixel borders for the sample's sliced
// images, at 100 pixels per unit (one pixel per unit on the canvas).
void MakeFrameSprite(dynamic_array<Object*>& assets)
{
    Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    Sprite* sprite = ObjectCast<Sprite>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
    if (texture == nullptr || sprite == nullptr)
        return;
    texture->ResetToDefaults();
    BuildFrameTexture(*texture);
    texture->SetName("Frame Texture");
    const SpriteVertex vertices[4] = {{Vector3f(-0.16f, -0.16f, 0), Vector2f(0, 0)},
                                      {Vector3f(0.16f, -0.16f, 0), Vector2f(1, 0)},
                                      {Vector3f(0.16f, 0.16f, 0), Vector2f(1, 1)},
                                      {Vector3f(-0.16f, 0.16f, 0), Vector2f(0, 1)}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    sprite->SetName("Frame");
    sprite->SetMesh(vertices, 4, indices, 6);
    sprite->SetRect(Rectf(0, 0, 32, 32));
    sprite->SetBorder(Vector4f(8, 8, 8, 8));
    sprite->SetPixelsToUnits(100);
    SpriteRenderData& rd = sprite->GetRD();
    rd.texture = PPtr<Texture2D>(texture);
    rd.textureRect = Rectf(0, 0, 32, 32);
    rd.uvTransform = Vector4f(100, 16, 100, 16);
    assets.push_back(texture);
    assets.push_back(sprite);
}

// The rig's three clips and its controller. The sway bends the arm gently;
// the slow and fast waves swing the forearm and hand wide.
void MakeRigAssets(dynamic_array<Object*>& assets)
{
    struct RigClip
    {
        const char* name;
        float amplitudes[3];
        float length;
    };
    const RigClip recipes[] = {
        {"Sway", {0.25f, 0.2f, 0.15f}, 2.0f},
        {"WaveSlow", {0.1f, 0.9f, 0.6f}, 1.2f},
        {"WaveFast", {0.1f, 0.7f, 0.9f}, 0.6f},
    };
    AnimationClip* clips[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        clips[i] = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
        if (clips[i] == nullptr)
            return;
        clips[i]->SetName(recipes[i].name);
        BuildRigClip(*clips[i], recipes[i].amplitudes, recipes[i].length);
        assets.push_back(clips[i]);
    }
    auto* controller =
        ObjectCast<AnimatorController>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    if (controller == nullptr)
        return;
    BuildRigController(*controller, clips);
    assets.push_back(controller);
    s_RigController = controller->GetInstanceID();
}

// The sprites and "Spin", which the cube's Animation plays, in the scene file.
void MakeSampleSceneAssets(dynamic_array<Object*>& assets)
{
    MakeSampleSprite(assets);
    MakeFrameSprite(assets);
    MakeParticleMaterial(assets);
    MakeSampleProceduralAssets(assets, PlayerDataBuiltinStandIn(kParticleShaderName));
    s_GIFloorMaterial = MakeGIMaterial(assets, "GI Floor", ColorRGBAf(0.8f, 0.7f, 0.6f, 1.0f));
    s_GIWallMaterial = MakeGIMaterial(assets, "GI Wall", ColorRGBAf(0.9f, 0.1f, 0.08f, 1.0f));
    MakeSampleGILightProbes(assets);
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return;
    BuildSpinClip(*clip, false);
    assets.push_back(clip);
    s_SpinClip = clip->GetInstanceID();
    MakeRigAssets(assets);
    MakeSampleSceneAudioAssets(assets);
}

// An overlay canvas over the whole screen whose behaviours give it three
// coloured quads and a label (canvas renderers store nothing of their own).
void AddOverlayCanvas(dynamic_array<PlayerDataGameObject>& scene, PlayerDataOptions& options)
{
    // The label's stored field refers to the built-in font: setting it needs
    // the font class (this process only writes, so its set-up may stay).
    TextRenderingPrivate::RegisterFontClassCallbacks();
    options.builtinReferences.push_back(kBuiltinFontName);
    PlayerDataGameObject canvas;
    canvas.name = "Overlay Canvas";
    canvas.componentClassIDs.push_back(kClassRectTransform);
    canvas.componentClassIDs.push_back(kClassCanvas);
    PlayerDataScript quads = SampleScript("OverlayQuads");
    canvas.scripts.push_back(quads);
    PlayerDataScript label = SampleScript("OverlayLabel");
    PlayerDataValue font;
    font.kind = PlayerDataValueKind::kReference;
    font.text = kBuiltinFontReference;
    label.fields = {{"font", font}};
    canvas.scripts.push_back(label);
    scene.push_back(canvas);
}

void ConfigureOverlayCanvas(Component& component)
{
    if (UI::Canvas* canvas = ObjectCast<UI::Canvas>(&component))
        canvas->SetStoredRenderMode(UI::kRenderModeOverlay);
}

// The title: a text mesh in the built-in font, centred above the sprite,
// drawn by its mesh renderer with the font's material.
void ConfigureSampleTitle(Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || std::strcmp(gameObject->GetName(), kTitleObjectName) != 0)
        return;
    if (Transform* transform = ObjectCast<Transform>(&component))
        transform->SetLocalPosition(Vector3f(0.0f, 1.9f, 5.0f));
    if (Renderer* renderer = ObjectCast<Renderer>(&component))
        renderer->SetMaterialInstanceIDAt(0, PlayerDataBuiltinStandIn(kFontMaterialName));
    if (TextMesh* text = ObjectCast<TextMesh>(&component))
    {
        text->SetText("Velmo Salon");
        text->SetAnchor(4); // middle centre
        text->SetAlignment(1);
        text->SetFontSize(32);
        text->SetCharacterSize(0.15f);
        text->SetColor(ColorRGBA32(92, 38, 70, 255));
    }
}

void AddSampleTitle(dynamic_array<PlayerDataGameObject>& scene, PlayerDataOptions& options)
{
    // The write must know the text mesh's class.
    RegisterTextMeshClassCallbacks();
    options.builtinReferences.push_back(kFontMaterialName);
    PlayerDataGameObject title;
    title.name = kTitleObjectName;
    title.componentClassIDs.push_back(kClassMeshRenderer);
    title.componentClassIDs.push_back(kClassTextMesh);
    scene.push_back(title);
}

// The sample scene's camera clears to a solid colour; its sun shines down
// at an angle and casts hard shadows; the checker sprite stands five units in front of the camera.
void ConfigureSampleComponent(Component& component)
{
    ConfigureOverlayCanvas(component);
    ConfigureSampleAudio(component);
    if (Light* light = ObjectCast<Light>(&component))
    {
        light->SetType(kLightDirectional);
        light->SetColor(ColorRGBAf(1.0f, 0.96f, 0.84f, 1.0f));
        light->SetIntensity(1.0f);
        light->SetShadowType(kLightShadowsHard);
        if (Transform* transform = light->GetGameObject().GetTransformComponent())
            transform->SetLocalEulerAngles(Vector3f(50.0f, -30.0f, 0.0f));
    }
    // The head's network identity: the scene's first view.
    if (NetworkView* view = ObjectCast<NetworkView>(&component))
        view->SetViewIDRaw(NetworkViewID::Scene(1));
    if (Camera* camera = ObjectCast<Camera>(&component))
    {
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.82f, 0.66f, 0.74f, 1.0f));
        camera->SetDepth(0.0f);
    }
    // Every renderer draws with the built-in sprite material; the head of
    // hair stands left of the sprite, a little higher.
    if (Renderer* renderer = ObjectCast<Renderer>(&component))
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, PlayerDataBuiltinStandIn(kSpriteMaterialName));
    }
    if (ParticleSystemRenderer* renderer = ObjectCast<ParticleSystemRenderer>(&component))
        renderer->SetMaterialInstanceIDAt(0, s_ParticleMaterial);
    ConfigureSampleProcedural(component);
    {
        const GameObject* owner = component.GetGameObjectPtr();
        const bool wall = owner != nullptr && std::strcmp(owner->GetName(), kSampleGIWallName) == 0;
        ConfigureSampleGIRenderer(component, wall ? s_GIWallMaterial : s_GIFloorMaterial);
    }
    // The salon tool's finger trail: a short white ribbon narrowing to its end.
    if (TrailRenderer* trail = ObjectCast<TrailRenderer>(&component))
    {
        trail->SetTime(0.35f);
        trail->SetStartWidth(3.0f);
        trail->SetEndWidth(0.3f);
        for (int i = 0; i < 5; ++i)
            trail->SetColor(i, ColorRGBA32(255, 255, 255, 255));
    }
    ConfigureSampleTitle(component);
    if (ParticleSystem* system = ObjectCast<ParticleSystem>(&component))
        ConfigureSparkles(*system);
    GameObject* gameObject = component.GetGameObjectPtr();
    // The sparkles rise from just above the cube (the cone points up).
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kParticleObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
        {
            transform->SetLocalPosition(Vector3f(1.9f, 0.3f, 5));
            transform->SetLocalEulerAngles(Vector3f(-90.0f, 0.0f, 0.0f));
        }
    }
    // The cube stands right of the sprite and spins from its start-up.
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kCubeObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(1.5f, -0.5f, 5));
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            AnimationClip* spin = ObjectCast<AnimationClip>(FindObjectInMap(s_SpinClip));
            animation->SetClip(spin);
            animation->AddClip(spin);
        }
    }
    // The rig stands in the upper left, clear of the head, its animator on the rig's controller.
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kRigObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(-4.7f, 2.1f, 8));
        if (Animator* animator = ObjectCast<Animator>(&component))
            animator->SetController(ObjectCast<RuntimeAnimatorController>(FindObjectInMap(s_RigController)));
    }
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kBoxObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(-1.5f, 1.5f, 5));
    }
    // A body falling 5 m onto a ground box, right of the view.
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kFallingBoxObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(20.0f, 5.0f, 5));
    }
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kGroundObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(20.0f, -0.5f, 5));
        if (BoxCollider* box = ObjectCast<BoxCollider>(&component))
            box->SetSize(Vector3f(4, 1, 4));
    }
    // A ball rolling down a triangle-mesh ramp, left of the view: the ramp
    // falls 2 m over 6 m to its foot at x = -24, then runs flat for 6 m.
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kRampObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(-30.0f, 0.0f, 5));
    }
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kRollingBallObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(Vector3f(-29.7f, 2.25f, 5));
        if (SphereCollider* sphere = ObjectCast<SphereCollider>(&component))
            sphere->SetRadius(0.25f);
    }
    // Far back and large (a radius of 6), so the hair's strands keep unit
    // scale: the head looks half a unit wide at the sprite's distance.
    if (gameObject != nullptr && std::strcmp(gameObject->GetName(), kHeadObjectName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
        {
            transform->SetLocalPosition(Vector3f(-24.0f, 6.4f, 80));
            transform->SetLocalScale(Vector3f(12, 12, 12));
        }
    }
    if (gameObject == nullptr || std::strcmp(gameObject->GetName(), kSpriteObjectName) != 0)
        return;
    if (Transform* transform = ObjectCast<Transform>(&component))
        transform->SetLocalPosition(Vector3f(0, 0, 5));
    if (SpriteRenderer* renderer = ObjectCast<SpriteRenderer>(&component))
        renderer->SetSprite(s_SampleSprite);
}

// The head's tap relay: its stored event holds one listener, the hair's
// wobble with amplitude 2 (a float stored with the listener), so a tap makes
// the strands quiver.
PlayerDataScript MakeTapRelayScript()
{
    auto number = [](PlayerDataValueKind kind, double value) {
        PlayerDataValue v;
        v.kind = kind;
        v.number = value;
        return v;
    };
    auto text = [](PlayerDataValueKind kind, const char* value) {
        PlayerDataValue v;
        v.kind = kind;
        v.text = value;
        return v;
    };
    auto record = [](PlayerDataValueKind kind, std::vector<std::vector<PlayerDataField>> records) {
        PlayerDataValue v;
        v.kind = kind;
        v.records = std::move(records);
        return v;
    };
    const int kFloatArgumentMode = 4, kCallOnAtRunTime = 2;
    const std::vector<PlayerDataField> listener = {
        {"m_Target", text(PlayerDataValueKind::kReference, "Head/SampleHair")},
        {"m_MethodName", text(PlayerDataValueKind::kString, "SetAmplitude")},
        {"m_Mode", number(PlayerDataValueKind::kEnum, kFloatArgumentMode)},
        {"m_Arguments", record(PlayerDataValueKind::kRecord, {{{"m_FloatArgument", number(PlayerDataValueKind::kFloat, 2.0)}}})},
        {"m_CallState", number(PlayerDataValueKind::kEnum, kCallOnAtRunTime)},
    };
    const PlayerDataValue calls = record(PlayerDataValueKind::kRecord, {{{"m_Calls", record(PlayerDataValueKind::kRecordList, {listener})}}});
    PlayerDataScript relay = SampleScript("TapRelay");
    relay.fields = {{"onTouchBegan", record(PlayerDataValueKind::kRecord, {{{"m_PersistentCalls", calls}}})}};
    return relay;
}

// Closes a written script; false with the file named when it did not all go out.
bool ClosedWhole(std::ofstream& out, const std::filesystem::path& path, core_string& error)
{
    out.close();
    if (!out)
    {
        error = FormatString("cannot write %s", path.string().c_str());
        return false;
    }
    return true;
}

// The sample touch script beside the data folder (the script's clock runs at
// 60 ticks a second from the first frame, two ticks a frame at 30 frames a
// second): the UI events' tap on the sprite, the salon menu's button on the
// 10th frame, a drag, the menu's slider thumb dragged over frames 20-40, the
// swatch, then the UI button, toggle and slider in the upper right, the box,
// the input field typed into and the dropdown's third option picked.
bool WriteSampleTouchScript(const char* folder, core_string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder).parent_path() / kSampleTouchScriptName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# The sample's touches: a tap on the checker sprite in the middle of the view, which\n"
           "# its event trigger logs as UI down, up and click (the salon menu takes it too); a tap\n"
           "# beginning on the 10th frame on the salon menu's button, which relays to the head's\n"
           "# tap relay, whose stored event makes the hair quiver; a drag across the left of the view;\n"
           "# then the menu's sway slider thumb dragged 40 points right over frames 20 to 40; then\n"
           "# a tap on the swatch in the lower left; then the UI controls in the upper right.\n"
           "# <time> <finger> <phase> <x> <y>   (points in the game view, origin top left)\n"
           "0.20 0 began 512 384\n"
           "0.25 0 ended 512 384\n"
           "0.30 0 began 50 165\n"
           "0.35 0 ended 50 165\n"
           "0.40 0 began 150 600\n"
           "0.45 0 moved 190 580\n"
           "0.50 0 moved 240 550\n"
           "0.60 0 ended 240 550\n"
           "0.6500 0 began 75 220\n"
           "0.6825 0 moved 77 220\n"
           "0.7150 0 moved 79 220\n"
           "0.7475 0 moved 81 220\n"
           "0.7800 0 moved 83 220\n"
           "0.8125 0 moved 85 220\n"
           "0.8450 0 moved 87 220\n"
           "0.8775 0 moved 89 220\n"
           "0.9100 0 moved 91 220\n"
           "0.9425 0 moved 93 220\n"
           "0.9750 0 moved 95 220\n"
           "1.0075 0 moved 97 220\n"
           "1.0400 0 moved 99 220\n"
           "1.0725 0 moved 101 220\n"
           "1.1050 0 moved 103 220\n"
           "1.1375 0 moved 105 220\n"
           "1.1700 0 moved 107 220\n"
           "1.2025 0 moved 109 220\n"
           "1.2350 0 moved 111 220\n"
           "1.2675 0 moved 113 220\n"
           "1.3000 0 moved 115 220\n"
           "1.3500 0 ended 115 220\n"
           "# A tap on the first of the swatches in the lower left, which swaps its colour.\n"
           "1.40 0 began 102 676\n"
           "1.45 0 ended 102 676\n"
           "# The UI controls in the upper right: a tap on the \"Tap\" button, one on the toggle\n"
           "# (on, so it turns off), then the slider (0 to 4) dragged from its start to 3.\n"
           "1.60 0 began 894 100\n"
           "1.65 0 ended 894 100\n"
           "1.75 0 began 894 160\n"
           "1.80 0 ended 894 160\n"
           "1.90 0 began 800 220\n"
           "1.95 0 moved 850 220\n"
           "2.00 0 moved 900 220\n"
           "2.05 0 moved 944 220\n"
           "2.15 0 ended 944 220\n"
           "# A tap on the box, which its behaviour logs as picked and as a mouse press, click\n"
           "# and release.\n"
           "2.17 0 began 312 184\n"
           "2.21 0 ended 312 184\n"
           "# Then the input field below the slider: a tap opens the on-screen keyboard, which gets\n"
           "# \"Velmo\"; a tap on the title ends the edit (\"UI: Input Velmo\"); then the dropdown\n"
           "# below it opens and its third option is picked (\"UI: Dropdown 2\").\n"
           "2.25 0 began 894 280\n"
           "2.30 0 ended 894 280\n"
           "2.45 text Velmo\n"
           "2.60 0 began 894 40\n"
           "2.70 0 ended 894 40\n"
           "2.75 0 began 894 340\n"
           "2.85 0 ended 894 340\n"
           "2.90 0 began 885 410\n"
           "3.00 0 ended 885 410\n";
    return ClosedWhole(out, path, error);
}

// A drag by finger 0 along a straight line: pressed at `from`, moved over
// `steps` equal moves `stepTime` apart, still at `to` until `holdUntil`, lifted
// 0.1 s later.
void WriteStraightDrag(std::ofstream& out, float start, int fromX, int fromY, int toX, int toY, int steps,
                       float stepTime, float holdUntil)
{
    out << FormatString("%.2f 0 began %d %d\n", start, fromX, fromY).c_str();
    for (int step = 1; step <= steps; ++step)
        out << FormatString("%.2f 0 moved %d %d\n", start + stepTime * step, fromX + (toX - fromX) * step / steps,
                            fromY + (toY - fromY) * step / steps)
                   .c_str();
    out << FormatString("%.2f 0 moved %d %d\n%.2f 0 ended %d %d\n", holdUntil, toX, toY, holdUntil + 0.1f, toX, toY).c_str();
}

// The salon's touches, for a run from the salon (-firstScene 2) once the
// customer's entrance is over: the loose clip left of the customer is picked
// up, dragged over 0.3 s onto the outermost strand on the right, held still
// and let go, so it hangs on the hair; then the mint swatch right of the
// customer is dragged (its cloth trailing) to the body's side, held and let
// go, so it flies to the head and dresses the customer.
bool WriteSalonTouchScript(const char* folder, core_string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder).parent_path() / kSalonTouchScriptName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# The salon's touches: the loose clip dragged onto the customer's hair, then the\n"
           "# mint swatch onto the body.\n"
           "# <time> <finger> <phase> <x> <y>   (points in the game view, origin top left)\n";
    WriteStraightDrag(out, 2.0f, 349, 437, 586, 379, 10, 0.03f, 2.6f);
    WriteStraightDrag(out, 2.85f, 950, 463, 580, 480, 8, 0.05f, 3.45f);
    return ClosedWhole(out, path, error);
}

// The game's touches beside its data (scripts/run --game replays them): the
// start button once the logo has handed over to the title, then, in the
// picker view, a press on the second card lifted on it once the camera has
// come to the cards. Times are game seconds (a real-time run's, or a run at
// the game's 60 frames a second); each tap lasts a fifth of a second.
const char kGameTouchScriptName[] = "GameTouches.txt";

bool WriteGameTouchScript(const char* folder, core_string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder).parent_path() / kGameTouchScriptName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# The game's touches: the title's start button, then the picker's second card.\n"
           "# <time> <finger> <phase> <x> <y>   (points in the game view, origin top left)\n"
           "5.40 0 began 512 420\n"
           "5.60 0 ended 512 420\n"
           "8.60 0 began 398 368\n"
           "8.80 0 ended 398 368\n";
    out.close();
    if (!out)
    {
        error = FormatString("cannot write %s", path.string().c_str());
        return false;
    }
    return true;
}

// The session's touches (SessionTouches.txt beside the game's data), for a
// run from the loader on a screen of kSessionWidth x kSessionHeight points at
// 60 frames a second: the title's start button and the picker's second card
// (GameTouches.txt's points, scaled), then, once the customer has entered, the
// comb and the colour tool each picked from their holder on the shelf and
// stroked across the hair, the accessory tray picked and its clip pulled onto
// the hair, the camera
// station pressed and a tap to shoot, and the finish button, which returns
// to the picker. The salon's points are world points of its layout seen
// through the salon camera's recipe pose, so moving an object moves its touches.
const char kSessionTouchScriptName[] = "SessionTouches.txt";
const float kSessionWidth = 320;
const float kSessionHeight = 240;
// The salon is in place and its customer seated by then (the card at 8.6 s).
const float kSessionSalonStart = 23.4f;
// How far above the finger the accessory drag holds what it pulls from the tray.
const float kAccessoryDragLift = 0.5f;

struct SessionWriter
{
    std::ofstream& out;
    float time;

    void Line(const char* phase, const Vector2f& at)
    {
        out << FormatString("%.2f 0 %s %.1f %.1f\n", time, phase, at.x, at.y).c_str();
    }
    Vector2f Salon(const Vector3f& world) const { return SalonScreenPoint(world, kSessionWidth, kSessionHeight); }
    void Tap(const Vector2f& at, float hold)
    {
        Line("began", at);
        time += hold;
        Line("ended", at);
    }
    // Pressed at `from`, then `steps` moves `step` seconds apart through the points.
    void Drag(const Vector2f& from, const std::vector<Vector2f>& points, float step, float hold)
    {
        Line("began", from);
        for (const Vector2f& at : points)
        {
            time += step;
            Line("moved", at);
        }
        time += hold;
        Line("moved", points.back());
        time += 0.2f;
        Line("ended", points.back());
    }
    void Wait(float seconds) { time += seconds; }
};

// Up from the holder onto the hair's left edge in six moves, then across the
// hair at the head's height and back.
std::vector<Vector2f> PickUpAndStroke(const SessionWriter& writer, const Vector3f& holder)
{
    const Vector3f head = SalonCustomerHeadCentre();
    const float depth = SalonCustomerPlace().z;
    std::vector<Vector3f> stroke;
    for (int i = 0; i <= 12; ++i)
        stroke.push_back(Vector3f(head.x - 0.3f + 0.05f * float(i), head.y + 0.05f, depth));
    for (int i = 11; i >= 0; --i)
        stroke.push_back(stroke[size_t(i)]);
    std::vector<Vector2f> points;
    const Vector2f from = writer.Salon(holder), onto = writer.Salon(stroke.front());
    for (int step = 1; step <= 6; ++step)
        points.push_back(Vector2f(from.x + (onto.x - from.x) * float(step) / 6.0f, from.y + (onto.y - from.y) * float(step) / 6.0f));
    for (const Vector3f& at : stroke)
        points.push_back(writer.Salon(at));
    return points;
}

bool WriteSessionTouchScript(const char* folder, core_string& error)
{
    const std::filesystem::path path = std::filesystem::path(folder).parent_path() / kSessionTouchScriptName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# The salon played end to end on a 320 x 240 screen at 60 frames a second: start, the\n"
           "# second card, the comb and the colour tool from the shelf over the hair, the tray's clip\n"
           "# onto the hair, a photo, then finish back to the picker.\n"
           "# <time> <finger> <phase> <x> <y>   (points in the game view, origin top left)\n";
    const float menuScale = kSessionWidth / 1024.0f;
    SessionWriter writer{out, 5.4f};
    writer.Tap(Vector2f(512 * menuScale, 420 * menuScale), 0.2f);
    writer.time = 8.6f;
    writer.Tap(Vector2f(398 * menuScale, 368 * menuScale), 0.2f);
    writer.time = kSessionSalonStart;
    const SalonShelfLayout shelf = SalonShelfPoints();
    out << "# The comb, picked up from its holder and stroked across the hair.\n";
    writer.Drag(writer.Salon(shelf.comb), PickUpAndStroke(writer, shelf.comb), 0.1f, 0.2f);
    writer.Wait(2.0f);
    out << "# The colour tool (mode 0), the same way.\n";
    writer.Drag(writer.Salon(shelf.colour), PickUpAndStroke(writer, shelf.colour), 0.1f, 0.2f);
    writer.Wait(2.0f);
    out << "# The accessory tray from the shelf; its clip pulled out, onto the hair right of the face and let go.\n";
    writer.Tap(writer.Salon(shelf.accessoryTray), 0.2f);
    writer.Wait(1.0f);
    const Vector3f head = SalonCustomerHeadCentre();
    // A pulled accessory rides above the finger by the drag's lift.
    const Vector3f onHair(head.x + 0.19f, head.y - 0.02f - kAccessoryDragLift, SalonCustomerPlace().z);
    std::vector<Vector2f> drag;
    const Vector2f clip = writer.Salon(SalonAccessoryTraySlot(0)), to = writer.Salon(onHair);
    for (int step = 1; step <= 10; ++step)
        drag.push_back(Vector2f(clip.x + (to.x - clip.x) * float(step) / 10.0f, clip.y + (to.y - clip.y) * float(step) / 10.0f));
    writer.Drag(clip, drag, 0.06f, 1.2f);
    writer.Wait(2.0f);
    out << "# The camera station pressed and lifted opens photo mode; a tap once it is armed shoots.\n";
    writer.Tap(writer.Salon(shelf.station), 0.2f);
    writer.Wait(2.0f);
    writer.Tap(Vector2f(kSessionWidth * 0.5f, kSessionHeight * 0.5f), 0.2f);
    writer.Wait(5.0f);
    out << "# Finish: back to the picker.\n";
    writer.Tap(writer.Salon(SalonFinishButtonPoint()), 0.2f);
    return ClosedWhole(out, path, error);
}

// "Rig": a generic arm of three bones with a cube on each and one on the
// root, animated by its animator; its driver cross-fades it to "Wave" at 1 s.
void AddSampleRig(dynamic_array<PlayerDataGameObject>& scene)
{
    PlayerDataGameObject rig;
    rig.name = kRigObjectName;
    rig.componentClassIDs.push_back(kClassAnimator);
    rig.scripts.push_back(SampleScript("RigDriver"));
    const Vector3f boneCube(0.15f, 0.4f, 0.15f);
    rig.children = {
        {"Arm", -1, Vector3f(0.0f, 0.0f, 0.0f)},
        {"Fore", 0, Vector3f(0.0f, 0.45f, 0.0f)},
        {"Hand", 1, Vector3f(0.0f, 0.45f, 0.0f)},
        {"Base", -1, Vector3f(0.0f, -0.1f, 0.0f), &BuildCubeMesh, Vector3f(0.35f, 0.2f, 0.35f)},
        {"ArmCube", 0, Vector3f(0.0f, 0.22f, 0.0f), &BuildCubeMesh, boneCube},
        {"ForeCube", 1, Vector3f(0.0f, 0.22f, 0.0f), &BuildCubeMesh, boneCube},
        {"HandCube", 2, Vector3f(0.0f, 0.15f, 0.0f), &BuildCubeMesh, Vector3f(0.22f, 0.25f, 0.22f)},
    };
    scene.push_back(rig);
}

// "UI Root": its behaviour sets up the event system, the UI events on the
// checker sprite, the row of swatches on the overlay canvas "UI" beside it and
// the images of the "Frame" and checker sprites (stored fields) above the swatches.
void AddSampleUIRoot(dynamic_array<PlayerDataGameObject>& scene)
{
    PlayerDataGameObject canvas;
    canvas.name = "UI";
    canvas.componentClassIDs.push_back(kClassRectTransform);
    canvas.componentClassIDs.push_back(kClassCanvas);
    scene.push_back(canvas);
    PlayerDataGameObject root;
    root.name = "UI Root";
    PlayerDataScript ui = SampleScript("SampleUI");
    PlayerDataValue frame;
    frame.kind = PlayerDataValueKind::kReference;
    frame.text = "asset:Frame";
    PlayerDataValue checker;
    checker.kind = PlayerDataValueKind::kReference;
    checker.text = "asset:Checker";
    ui.fields = {{"frame", frame}, {"checker", checker}};
    root.scripts.push_back(ui);
    scene.push_back(root);
}

// The sample data: the head of hair, the checker sprite, the hidden cube, the salon
// menu, the box a tap picks, the sparkles, the falling box and its ground, the
// tone, the ramp and its rolling ball, the realtime GI floor and wall, the overlay
// canvas, the title and the UI root.
bool WriteSampleDataFolder(const char* folder, core_string& error)
{
    // The engine's script API and the UI library run in every player built
    // from this data.
    PlayerDataOptions options;
    options.scriptAssemblies.push_back(VELMO_ENGINE_ASSEMBLY);
    options.scriptAssemblies.push_back(VELMO_UI_ASSEMBLY);
    options.scriptAssemblies.push_back(VELMO_GAME_ASSEMBLY);
    // The maker's plug-in's script side, before the sample's scripts that call it.
    options.scriptAssemblies.push_back(VELMO_PLUGIN_ASSEMBLY);
    options.libraryAssemblies.push_back(VELMO_JSON_ASSEMBLY);
    options.scriptAssemblies.push_back(VELMO_SAMPLE_ASSEMBLY);
    options.configureComponent = &ConfigureSampleComponent;
    // The shelf's trays and tool holders go on the touch layer.
    options.configureSettings = &NameTouchLayer;
    options.makeFirstSceneAssets = &MakeSampleSceneAssets;
    options.builtinReferences.push_back(kSpriteMaterialName);
    options.builtinReferences.push_back(kParticleShaderName);
    options.builtinReferences.push_back(kGILitShaderName);
    options.configureFirstSceneLightmaps = &ConfigureSampleGILightmapSettings;
    dynamic_array<PlayerDataGameObject> scene(13);
    scene[0].name = "Main Camera";
    scene[0].componentClassIDs.push_back(kClassCamera);
    scene[0].componentClassIDs.push_back(kClassAudioListener);
    scene[1].name = "Directional Light";
    scene[1].componentClassIDs.push_back(kClassLight);
    // The head: a sphere whose behaviour grows 32 hair strands on it and
    // takes the menu's taps through its relay; it has the scene's network view.
    scene[2].name = kHeadObjectName;
    scene[2].componentClassIDs.push_back(kClassMeshFilter);
    scene[2].componentClassIDs.push_back(kClassMeshRenderer);
    scene[2].componentClassIDs.push_back(kClassNetworkView);
    scene[2].buildMesh = [](Mesh& mesh) { BuildSphereMesh(mesh, 16, 24); };
    scene[2].scripts.push_back(SampleScript("SampleHair"));
    scene[2].scripts.push_back(MakeTapRelayScript());
    options.scriptFields = true;
    // The rig controller's "Wave" state logs its entries.
    PlayerDataScriptableAsset waveLogger;
    waveLogger.name = "Wave Logger";
    waveLogger.script = SampleScript("WaveLogger");
    waveLogger.controllerState = "Rig/Base Layer.Wave";
    options.scriptableAssets.resize(1);
    options.scriptableAssets[0].push_back(waveLogger);
    scene[3].name = kSpriteObjectName;
    scene[3].componentClassIDs.push_back(kClassSpriteRenderer);
    scene[4].name = kCubeObjectName;
    // Not drawn yet: the sample frame and photo checks hold the rest of
    // the picture to the clear colour.
    scene[4].componentClassIDs.push_back(kClassMeshFilter);
    scene[4].componentClassIDs.push_back(kClassAnimation);
    scene[4].scripts.push_back(SampleScript("SpinWatcher"));
    // Cross-fades "Spin" at the first tap and logs its states.
    scene[4].scripts.push_back(SampleScript("SpinFader"));
    scene[4].buildMesh = &BuildCubeMesh;
    // The salon's menu: an OnGUI behaviour that takes taps on its rectangle.
    scene[5].name = "Salon Menu";
    PlayerDataScript menu = SampleScript("SalonMenu");
    scene[5].scripts.push_back(menu);
    // The salon signs the player in to the game service at start.
    scene[5].scripts.push_back(SampleScript("GameServiceSignIn"));
    // A box collider whose behaviour logs "Picked Box" when a touch's ray
    // from the camera hits it.
    scene[6].name = kBoxObjectName;
    scene[6].componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript picker = SampleScript("BoxPicker");
    scene[6].scripts.push_back(picker);
    scene[7].name = kParticleObjectName;
    scene[7].componentClassIDs.push_back(kClassParticleSystem);
    scene[7].componentClassIDs.push_back(kClassParticleSystemRenderer);
    // A rigid body with a box collider 5 m above a ground box; its behaviour
    // logs what it lands on.
    scene[8].name = kFallingBoxObjectName;
    scene[8].componentClassIDs.push_back(kClassRigidbody);
    scene[8].componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript watcher = SampleScript("FallingBoxWatcher");
    scene[8].scripts.push_back(watcher);
    scene[9].name = kGroundObjectName;
    scene[9].componentClassIDs.push_back(kClassBoxCollider);
    // The tone, heard once from the start.
    scene[10].name = kSampleToneObjectName;
    scene[10].componentClassIDs.push_back(kClassAudioSource);
    // The ramp's triangles are its collider; the ball's behaviour logs its
    // speed at the foot.
    scene[11].name = kRampObjectName;
    scene[11].componentClassIDs.push_back(kClassMeshCollider);
    scene[11].buildMesh = [](Mesh& mesh) { BuildRampMesh(mesh, 6.0f, 2.0f, 6.0f, 2.0f); };
    scene[12].name = kRollingBallObjectName;
    scene[12].componentClassIDs.push_back(kClassRigidbody);
    scene[12].componentClassIDs.push_back(kClassSphereCollider);
    PlayerDataScript rolling = SampleScript("RollingBallWatcher");
    scene[12].scripts.push_back(rolling);
    scene[10].scripts.push_back(SampleScript("ToneFilter"));
    // The trail the salon's plain tool clones; this one stays still and draws nothing.
    PlayerDataGameObject trail;
    trail.name = kToolTrailObjectName;
    trail.componentClassIDs.push_back(kClassTrailRenderer);
    scene.push_back(trail);
    // The realtime GI floor and its red wall, up and left of the sprite.
    scene.push_back(PlayerDataGameObject());
    scene.back().name = kSampleGIFloorName;
    scene.back().componentClassIDs.push_back(kClassMeshFilter);
    scene.back().componentClassIDs.push_back(kClassMeshRenderer);
    scene.back().buildMesh = &BuildSampleGIFloorMesh;
    scene.push_back(scene.back());
    scene.back().name = kSampleGIWallName;
    scene.back().buildMesh = &BuildSampleGIWallMesh;
    AddSampleRig(scene);
    AddSampleProceduralQuad(scene);
    AddOverlayCanvas(scene, options);
    AddSampleTitle(scene, options);
    AddSampleUIRoot(scene);
    // The plug-in's screen facts, logged at start; it starts the plug-in's
    // services, whose root "KavoGrowTool" shows the tiles.
    scene.push_back(PlayerDataGameObject());
    scene.back().name = "Plug-in Sample";
    scene.back().scripts.push_back(SampleScript("PluginSample"));
    options.resourcePrefabs.push_back(PluginConfigSetPrefab("Sample App Entry", kSampleBundleIdentifier));
    return WritePlayerDataFolder(folder, error, scene, options) && WriteSampleGIData(folder, error);
}

int Usage(const char* tool)
{
    std::fprintf(stderr,
                 "usage: %s [--golden|--golden-nofog|--golden-deferred|--golden-prepass|--golden-opaque] <data folder>\n"
                 "       %s --game [--tests <test assembly>] <data folder>\n",
                 tool, tool);
    return 2;
}
}

int main(int argc, char** argv)
{
    // The audio manager is written with the other global managers.
    RegisterAudioModule();
    // The built-in skin's styles are script GUI styles.
    RegisterIMGUIBindings();
    const char* variant = argc >= 3 ? argv[1] : nullptr;
    const bool game = variant != nullptr && std::strcmp(variant, "--game") == 0;
    const char* testAssembly = nullptr;
    if (game && argc == 5 && std::strcmp(argv[2], "--tests") == 0)
        testAssembly = argv[3];
    else if (game && argc != 3)
        return Usage(argv[0]);
    const char* golden = !game && argc == 3 ? argv[1] : nullptr;
    GoldenSceneOptions goldenOptions;
    if (golden != nullptr && std::strcmp(golden, "--golden-nofog") == 0)
        goldenOptions.fog = false;
    else if (golden != nullptr && std::strcmp(golden, "--golden-deferred") == 0)
        goldenOptions.fog = false, goldenOptions.deferred = true;
    else if (golden != nullptr && std::strcmp(golden, "--golden-opaque") == 0)
        goldenOptions.glass = false;
    else if (golden != nullptr && std::strcmp(golden, "--golden-prepass") == 0)
        goldenOptions.fog = false, goldenOptions.prePass = true;
    else if (golden != nullptr && std::strcmp(golden, "--golden") != 0)
        golden = nullptr, argc = 0;
    if (argc != 2 && golden == nullptr && !game)
        return Usage(argv[0]);
    const char* folder = argv[argc - 1];
    RuntimeInitialize();
    bool written = false;
    {
        // The paths and the error are freed before the memory manager goes.
        core_string error;
        if (game)
        {
            GameDataOptions options;
            options.engineAssembly = VELMO_ENGINE_ASSEMBLY;
            options.uiAssembly = VELMO_UI_ASSEMBLY;
            options.gameAssembly = VELMO_GAME_ASSEMBLY;
            options.pluginAssembly = VELMO_PLUGIN_ASSEMBLY;
            options.jsonAssembly = VELMO_JSON_ASSEMBLY;
            if (testAssembly != nullptr)
                options.testAssembly = testAssembly;
            written = WriteDataFolderWhole(folder, error, [&](const char* into, core_string& failure) {
                return WriteGameDataFolder(into, options, failure);
            }) && WritePluginBundle(folder, VELMO_PLUGIN_FONT_DIR, error) && WriteIntroMovies(folder, error) &&
                      WriteGameBundleFiles(folder, error) && WriteParentsAreaPage(folder, error) &&
                      (testAssembly != nullptr || (WriteGameTouchScript(folder, error) && WriteSalonTouchScript(folder, error) &&
                                                   WriteSessionTouchScript(folder, error)));
        }
        else if (golden != nullptr)
        {
            GoldenSceneOptions options = goldenOptions;
            options.engineAssembly = VELMO_ENGINE_ASSEMBLY;
            options.goldenAssembly = VELMO_GOLDEN_ASSEMBLY;
            written = WriteDataFolderWhole(folder, error, [&](const char* into, core_string& failure) {
                return WriteGoldenDataFolder(into, options, failure);
            });
        }
        else
        {
            written = WriteDataFolderWhole(folder, error, &WriteSampleDataFolder) && WriteSampleTouchScript(folder, error) &&
                      WriteSampleBundleFiles(folder, error) && WritePluginBundle(folder, VELMO_PLUGIN_FONT_DIR, error) &&
                      WriteSamplePromoPicture(folder, error) && WriteParentsAreaPage(folder, error);
        }
        if (!written)
            std::fprintf(stderr, "DataBuilder: %s\n", error.c_str());
    }
    RuntimeCleanup();
    return written ? 0 : 1;
}
