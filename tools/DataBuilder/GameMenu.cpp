#include "tools/DataBuilder/GameMenu.h"

#include <cstring>
#include <string>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

const int kSingletonOrder = -200;
const char kRenderQueueProbe[] = "Render Queue Probe";
const int kRootOrder = -100;

// A placed, coloured quad (or box) of the loader or the menu.
struct Piece
{
    const char* name;
    Vector3f position;
    Vector3f euler;
    Vector3f scale;
    const char* material; // a name of kMaterials, or null
};

struct MaterialRecipe
{
    const char* name;
    ColorRGBAf colour;
    bool seeThrough;
};

const MaterialRecipe kLoaderMaterials[] = {
    {"Logo", ColorRGBAf(0.95f, 0.35f, 0.6f, 1), false},
    {"Logo Cover", ColorRGBAf(1, 1, 1, 1), true},
    {"Loading Indicator", ColorRGBAf(0.6f, 0.6f, 0.65f, 1), false},
};
const MaterialRecipe kMenuMaterials[] = {
    {"Title Backdrop", ColorRGBAf(1, 0.85f, 0.3f, 1), false},
    {"Start Button", ColorRGBAf(0.3f, 0.8f, 0.4f, 1), false},
    {"Back Button", ColorRGBAf(0.95f, 0.55f, 0.25f, 1), false},
    {"Next Button", ColorRGBAf(0.3f, 0.55f, 0.95f, 1), false},
    {"Card Frame", ColorRGBAf(0.97f, 0.97f, 1, 1), false},
    {"Card Cover", ColorRGBAf(0.6f, 0.35f, 0.85f, 1), true},
    {"Flying Cover", ColorRGBAf(0.6f, 0.35f, 0.85f, 1), false},
    {"Flying Shadow", ColorRGBAf(0, 0, 0, 0.3f), true},
};

// Quads face +z; turned to face the camera down the view.
const Vector3f kFacing(0, 180, 0);
const Piece kLoaderPieces[] = {
    {"Loader Camera", Vector3f(0, 0, -5), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Logo", Vector3f(0, 0.3f, 0), kFacing, Vector3f(2.4f, 1.2f, 1), "Logo"},
    {"Logo Cover", Vector3f(0, 0, -4.5f), kFacing, Vector3f(4, 4, 1), "Logo Cover"},
    {"Loading Indicator", Vector3f(0, -1.6f, 0), kFacing, Vector3f(0.3f, 0.08f, 1), "Loading Indicator"},
};

// The title in the wide view; the cards, next and back in the close one.
const float kCardZ = 0.35f;
const float kCardY = 1.05f;
const Vector3f kCardSize(0.6f, 0.8f, 0.1f);
const Piece kMenuPieces[] = {
    {"Rig Wide", Vector3f(0, 1.6f, -6), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Rig Close", Vector3f(0, 1.1f, -1.7f), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Look Wide", Vector3f(0, 0.542f, 0), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Look Close", Vector3f(0, 1.0f, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Title Backdrop", Vector3f(0, 1.75f, -2), kFacing, Vector3f(2.2f, 0.7f, 1), "Title Backdrop"},
    {"Start Button", Vector3f(0, 0.9f, -3), Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.2f), nullptr},
    {"Start Area", Vector3f(0, 0.9f, -3), Vector3f(0, 0, 0), Vector3f(2, 0.9f, 0.2f), nullptr},
    {"Back Button", Vector3f(-1.15f, 0.35f, 0.2f), Vector3f(0, 0, 0), Vector3f(0.3f, 0.3f, 0.1f), nullptr},
    {"Next Button", Vector3f(1.15f, 0.35f, 0.2f), Vector3f(0, 0, 0), Vector3f(0.3f, 0.3f, 0.1f), nullptr},
    {"Deal Origin", Vector3f(0, 2.4f, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 0", Vector3f(-1.05f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 1", Vector3f(-0.35f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 2", Vector3f(0.35f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 3", Vector3f(1.05f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Flying Cover", Vector3f(0, 2.4f, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), "Flying Cover"},
};
// Children placed by their recipe; only their materials come from here.
const std::pair<const char*, const char*> kChildMaterials[] = {
    {"Start Button Visual", "Start Button"}, {"Back Button Visual", "Back Button"}, {"Next Button Visual", "Next Button"},
    {"Card 0 Frame", "Card Frame"}, {"Card 1 Frame", "Card Frame"}, {"Card 2 Frame", "Card Frame"}, {"Card 3 Frame", "Card Frame"},
    {"Card 0 Cover", "Card Cover"}, {"Card 1 Cover", "Card Cover"}, {"Card 2 Cover", "Card Cover"}, {"Card 3 Cover", "Card Cover"},
    {"Flying Cover Shadow", "Flying Shadow"},
};

dynamic_array<std::pair<std::string, InstanceID>> s_Materials;
dynamic_array<InstanceID> s_IntroClips;  // intro, outro: the loading screen's
dynamic_array<InstanceID> s_LogoClips;   // loop, leave: the logo's
GameObject* s_LoadingScreen = nullptr;
bool s_ClipsBound = false;

InstanceID MaterialNamed(const char* name)
{
    for (const auto& [material, id] : s_Materials)
        if (name != nullptr && material == name)
            return id;
    return 0;
}

void MakeMaterials(const MenuMaterialMakers& makers, const MaterialRecipe* recipes, size_t count, dynamic_array<Object*>& assets)
{
    for (size_t i = 0; i < count; ++i)
    {
        CustomerMaterialMaker make = recipes[i].seeThrough ? makers.seeThrough : makers.opaque;
        if (Object* material = make(recipes[i].name, recipes[i].colour, assets))
            s_Materials.push_back({recipes[i].name, material->GetInstanceID()});
    }
}

AnimationClip* NewClip(const char* name, float seconds, bool loop)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetWrapMode(loop ? 2 : 1);
    clip->SetSampleRate(30.0f);
    clip->SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(2, 2, 2)));
    (void)seconds;
    return clip;
}

// A field of the loading screen's script from one value to another over [from, to] seconds.
FloatCurve AlphaCurve(const char* field, float a, float b, float from, float to, float length)
{
    FloatCurve curve;
    curve.attribute = field;
    curve.classID = kClassScriptBehaviour;
    curve.curve.AddKey(Keyframe(0.0f, a));
    if (from > 0.0f)
        curve.curve.AddKey(Keyframe(from, a));
    curve.curve.AddKey(Keyframe(to, b));
    if (length > to)
        curve.curve.AddKey(Keyframe(length, b));
    return curve;
}

Vector3Curve LogoMove(float seconds, const Vector3f& rest, const Vector3f& peak, bool back)
{
    Vector3Curve curve;
    curve.curve.m_Curve.push_back(KeyframeVector3(0.0f, rest));
    curve.curve.m_Curve.push_back(KeyframeVector3(seconds * 0.5f, rest + peak));
    curve.curve.m_Curve.push_back(KeyframeVector3(seconds, back ? rest : rest + peak * 2.0f));
    return curve;
}

PlayerDataGameObject Quad(const char* name)
{
    PlayerDataGameObject quad;
    quad.name = name;
    quad.componentClassIDs.push_back(kClassMeshFilter);
    quad.componentClassIDs.push_back(kClassMeshRenderer);
    quad.buildMesh = &BuildQuadMesh;
    return quad;
}

PlayerDataScript Singleton(const char* className, std::vector<PlayerDataField> fields)
{
    PlayerDataScript script = GameScript(className);
    script.executionOrder = kSingletonOrder;
    script.fields = std::move(fields);
    return script;
}

// A world-space button: its collider on the root, its look on a child quad.
PlayerDataGameObject Button(const char* name, const char* kind, const char* visual)
{
    PlayerDataGameObject button;
    button.name = name;
    button.componentClassIDs.push_back(kClassBoxCollider);
    button.children.push_back(PlayerDataChild{visual, -1, Vector3f(0, 0, 0), &BuildQuadMesh, Vector3f(1, 1, 1), kFacing});
    PlayerDataScript script = GameScript(kind);
    script.fields = {{"m_Collider", Reference((std::string(name) + "/BoxCollider").c_str())},
                     {"m_Visual", Reference((std::string(visual) + "/Transform").c_str())}};
    button.scripts.push_back(script);
    return button;
}

std::string Ref(const std::string& object, const char* component) { return object + "/" + component; }

const char* const kCardNames[] = {"Card 0", "Card 1", "Card 2", "Card 3"};
const char* const kCardTilts[] = {"Card 0 Tilt", "Card 1 Tilt", "Card 2 Tilt", "Card 3 Tilt"};
const char* const kCardFrames[] = {"Card 0 Frame", "Card 1 Frame", "Card 2 Frame", "Card 3 Frame"};
const char* const kCardCovers[] = {"Card 0 Cover", "Card 1 Cover", "Card 2 Cover", "Card 3 Cover"};

PlayerDataGameObject Card(int i)
{
    PlayerDataGameObject card;
    card.name = kCardNames[i];
    card.componentClassIDs.push_back(kClassBoxCollider);
    card.children = {
        PlayerDataChild{kCardTilts[i], -1, Vector3f(0, 0, 0)},
        PlayerDataChild{kCardFrames[i], 0, Vector3f(0, 0, 0.05f), &BuildQuadMesh, Vector3f(kCardSize.x, kCardSize.y, 1), kFacing},
        PlayerDataChild{kCardCovers[i], 0, Vector3f(0, 0, -0.2f), &BuildQuadMesh, Vector3f(kCardSize.x * 1.03f, kCardSize.y * 1.03f, 1), kFacing},
    };
    PlayerDataScript script = GameScript("TiltCard");
    script.fields = {{"cardTransform", Reference(Ref(card.name, "Transform").c_str())},
                     {"tiltTransform", Reference(Ref(kCardTilts[i], "Transform").c_str())},
                     {"meshFilter", Reference(Ref(kCardFrames[i], "MeshFilter").c_str())},
                     {"cardCollider", Reference(Ref(card.name, "BoxCollider").c_str())},
                     {"frameRenderer", Reference(Ref(kCardFrames[i], "MeshRenderer").c_str())},
                     {"cardRenderer", Reference(Ref(kCardCovers[i], "MeshRenderer").c_str())}};
    card.scripts.push_back(script);
    return card;
}

// Three looks of our own a customer: every head strand at one length,
// straight along its root, coloured along a gradient; Otto's four beard
// strands (last in his strand list) stay short. The card takes the two
// display colours.
struct MenuLookRecipe
{
    const char* name;
    const char* customer;
    float length;
    ColorRGBAf root, tip;
    ColorRGBA32 cardA, cardB;
};
const MenuLookRecipe kMenuLooks[] = {
    {"Rosa Look Bob", "Rosa", 0.22f, ColorRGBAf(0.45f, 0.22f, 0.1f, 1), ColorRGBAf(0.95f, 0.75f, 0.3f, 1), ColorRGBA32(255, 200, 90, 255), ColorRGBA32(200, 110, 40, 255)},
    {"Rosa Look Long", "Rosa", 0.5f, ColorRGBAf(0.7f, 0.3f, 0.15f, 1), ColorRGBAf(1, 0.5f, 0.7f, 1), ColorRGBA32(255, 140, 180, 255), ColorRGBA32(190, 80, 60, 255)},
    {"Rosa Look Mint", "Rosa", 0.35f, ColorRGBAf(0.1f, 0.45f, 0.45f, 1), ColorRGBAf(0.6f, 1, 0.8f, 1), ColorRGBA32(150, 240, 200, 255), ColorRGBA32(40, 130, 130, 255)},
    {"Otto Look Crop", "Otto", 0.14f, ColorRGBAf(0.2f, 0.14f, 0.1f, 1), ColorRGBAf(0.45f, 0.35f, 0.25f, 1), ColorRGBA32(170, 140, 110, 255), ColorRGBA32(70, 50, 35, 255)},
    {"Otto Look Wild", "Otto", 0.32f, ColorRGBAf(0.5f, 0.1f, 0.1f, 1), ColorRGBAf(1, 0.6f, 0.1f, 1), ColorRGBA32(255, 150, 40, 255), ColorRGBA32(150, 30, 30, 255)},
    {"Otto Look Blue", "Otto", 0.28f, ColorRGBAf(0.1f, 0.15f, 0.5f, 1), ColorRGBAf(0.5f, 0.8f, 1, 1), ColorRGBA32(130, 200, 255, 255), ColorRGBA32(30, 50, 150, 255)},
};
const int kShapeVectors = 4;

std::vector<PlayerDataField> StrandStateFields(float length, const MenuLookRecipe& look)
{
    PlayerDataValue shape;
    shape.kind = PlayerDataValueKind::kVector2Array;
    for (int i = 0; i < kShapeVectors; ++i)
        shape.keys.insert(shape.keys.end(), {0.0f, length * float(i) / float(kShapeVectors)});
    PlayerDataValue gradient;
    gradient.kind = PlayerDataValueKind::kGradient;
    gradient.keys = {look.root.r, look.root.g, look.root.b, 0, look.tip.r, look.tip.g, look.tip.b, 1};
    gradient.alphaKeys = {1, 0, 1, 1};
    return {{"targetShape", shape},
            {"colouring", Record({{"baseColour", Floats(PlayerDataValueKind::kColor32, look.cardB.r, look.cardB.g, look.cardB.b, 255)},
                                  {"gradient", gradient}})},
            {"length", Number(PlayerDataValueKind::kFloat, length)}};
}

// A slot's personality is its customer's own override set (its clips are
// the template's); its voices come from the deck of that id, which holds
// both customers' sound sets, the other deck only the other's.
std::vector<PlayerDataField> Slot(const char* customer, const char* other)
{
    const std::string own = std::string("asset:") + customer, second = std::string("asset:") + other;
    const int ownId = customer[0] == 'R' ? 1 : 2;
    std::vector<std::vector<PlayerDataField>> decks = {
        {{"id", Number(PlayerDataValueKind::kInt, 3 - ownId)}, {"voices", References({second + " Sounds"})}},
        {{"id", Number(PlayerDataValueKind::kInt, ownId)}, {"voices", References({own + " Sounds", second + " Sounds"})}},
    };
    std::vector<std::string> looks;
    for (const MenuLookRecipe& look : kMenuLooks)
        if (std::strcmp(look.customer, customer) == 0)
            looks.push_back(std::string("asset:") + look.name);
    return {{"character", Reference((std::string("Customer ") + customer + "/SalonCharacter").c_str())},
            {"lineup", Record({{"looks", References(looks)},
                               {"personalities", References({own + " Overrides"})},
                               {"voiceDecks", Record({{"decks", RecordList(decks)}})}})}};
}
}

dynamic_array<PlayerDataScriptableAsset> MenuScriptAssets()
{
    dynamic_array<PlayerDataScriptableAsset> assets;
    for (const MenuLookRecipe& look : kMenuLooks)
    {
        const bool otto = std::strcmp(look.customer, "Otto") == 0;
        const int head = 24, beard = otto ? 4 : 0;
        std::vector<std::vector<PlayerDataField>> states;
        for (int i = 0; i < head + beard; ++i)
            states.push_back(StrandStateFields(i < head ? look.length : 0.1f, look));
        PlayerDataScriptableAsset preset{look.name, GameScript("HairStylePreset")};
        preset.script.fields = {{"strandStates", RecordList(states)},
                                {"displayColourA", Floats(PlayerDataValueKind::kColor32, look.cardA.r, look.cardA.g, look.cardA.b, 255)},
                                {"displayColourB", Floats(PlayerDataValueKind::kColor32, look.cardB.r, look.cardB.g, look.cardB.b, 255)}};
        assets.push_back(preset);
    }
    return assets;
}

void MakeLoaderSceneAssets(const MenuMaterialMakers& makers, dynamic_array<Object*>& assets)
{
    MakeMaterials(makers, kLoaderMaterials, sizeof(kLoaderMaterials) / sizeof(kLoaderMaterials[0]), assets);
    s_IntroClips.clear();
    s_LogoClips.clear();
    s_LoadingScreen = nullptr;
    s_ClipsBound = false;
    // The intro reveals the logo from white; the outro hides it into white.
    if (AnimationClip* intro = NewClip("Logo Intro", 1.2f, false))
    {
        intro->GetFloatCurves().push_back(AlphaCurve("fadeAlpha", 1, 0, 0, 0.6f, 1.2f));
        intro->GetFloatCurves().push_back(AlphaCurve("logoAlpha", 0, 1, 0.2f, 1.0f, 1.2f));
        intro->ClearCachedRange();
        assets.push_back(intro);
        s_IntroClips.push_back(intro->GetInstanceID());
    }
    if (AnimationClip* outro = NewClip("Logo Outro", 0.8f, false))
    {
        outro->GetFloatCurves().push_back(AlphaCurve("logoAlpha", 1, 0, 0, 0.5f, 0.8f));
        outro->GetFloatCurves().push_back(AlphaCurve("fadeAlpha", 0, 1, 0.3f, 0.8f, 0.8f));
        outro->ClearCachedRange();
        assets.push_back(outro);
        s_IntroClips.push_back(outro->GetInstanceID());
    }
    const Vector3f rest = kLoaderPieces[1].position;
    if (AnimationClip* loop = NewClip("Logo Loop", 1.0f, true))
    {
        loop->GetPositionCurves().push_back(LogoMove(1.0f, rest, Vector3f(0, 0.08f, 0), true));
        loop->ClearCachedRange();
        assets.push_back(loop);
        s_LogoClips.push_back(loop->GetInstanceID());
    }
    if (AnimationClip* leave = NewClip("Logo Leave", 1.0f, false))
    {
        leave->GetPositionCurves().push_back(LogoMove(1.0f, rest, Vector3f(0, 0.15f, 0), false));
        leave->ClearCachedRange();
        assets.push_back(leave);
        s_LogoClips.push_back(leave->GetInstanceID());
    }
}

void MakeMenuSceneAssets(const MenuMaterialMakers& makers, dynamic_array<Object*>& assets)
{
    MakeMaterials(makers, kMenuMaterials, sizeof(kMenuMaterials) / sizeof(kMenuMaterials[0]), assets);
}

void ClearMenuAssets()
{
    s_Materials.clear();
    s_IntroClips.clear();
    s_LogoClips.clear();
    s_LoadingScreen = nullptr;
    s_ClipsBound = false;
}

void AddLoaderObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject loader;
    loader.name = "Scene Loader";
    loader.scripts.push_back(Singleton("SceneLoader", {{"loadingIndicator", Reference("Loading Indicator")}}));
    objects.push_back(loader);

    PlayerDataGameObject camera;
    camera.name = "Loader Camera";
    camera.componentClassIDs.push_back(kClassCamera);
    objects.push_back(camera);

    // The loading screen first: the pieces stored after it bind its clips.
    PlayerDataGameObject screen;
    screen.name = "Loading Screen";
    screen.componentClassIDs.push_back(kClassAnimation);
    PlayerDataScript script = GameScript("LoadingScreen");
    script.fields = {{"introAnimation", Reference("Loading Screen/Animation")},
                     {"loopAnimation", Reference("Logo/Animation")},
                     {"logoRenderer", Reference("Logo/MeshRenderer")},
                     {"fadeRenderers", References({"Logo Cover/MeshRenderer"})},
                     {"logoAlpha", Number(PlayerDataValueKind::kFloat, 0)},
                     {"fadeAlpha", Number(PlayerDataValueKind::kFloat, 1)}};
    screen.scripts.push_back(script);
    objects.push_back(screen);

    PlayerDataGameObject logo = Quad("Logo");
    logo.componentClassIDs.push_back(kClassAnimation);
    objects.push_back(logo);
    objects.push_back(Quad("Logo Cover"));
    objects.push_back(Quad("Loading Indicator"));
}

void AddMenuLeadObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject hub;
    hub.name = "Touch Input";
    hub.scripts.push_back(Singleton("TouchInput", {{"inputCamera", Reference("Menu Camera/Camera")},
                                                   {"alwaysUseTouches", Number(PlayerDataValueKind::kBool, 1)}}));
    objects.push_back(hub);

    PlayerDataGameObject analytics;
    analytics.name = "Game Analytics";
    analytics.scripts.push_back(Singleton("GameAnalytics", {}));
    objects.push_back(analytics);

    PlayerDataGameObject root;
    root.name = "Menu Controller";
    PlayerDataScript controller = GameScript("MenuController");
    controller.executionOrder = kRootOrder;
    std::vector<std::string> cards;
    for (const char* card : kCardNames)
        cards.push_back(Ref(card, "TiltCard"));
    controller.fields = {
        {"buttons", Reference("Menu Buttons/MenuButtons")},
        {"cameraHolder", Record({{"camera", Reference("Menu Camera/Camera")}, {"secondCamera", Reference("Menu Camera/Camera")}})},
        {"cameraRig", Reference("Camera Rig/CameraRig")},
        {"tuning", Reference("Salon Tuning/SalonTuning")},
        {"styleLibrary", Reference("Hair Styles/HairStyleLibrary")},
        {"resetTransform", Reference("Deal Origin/Transform")},
        // The title plays at the mixer's "Day" levels, the picker at its quieter "Night" ones.
        {"music", Record({{"libraryHolder", Reference("Menu Music Library")},
                          {"arrivalSound", Reference("asset:Menu Arrival Sound")},
                          {"outputGroup", Reference("asset:Music")},
                          {"titleSnapshot", Reference("asset:Day")},
                          {"pickerSnapshot", Reference("asset:Night")}})},
        {"picker", Record({{"dealSound", Reference("asset:Step Sound D")},
                           {"hoverSound", Reference("asset:Step Sound A")},
                           {"unhoverSound", Reference("asset:Step Sound B")},
                           {"chooseSound", Reference("asset:Step Sound C")},
                           {"flyerPrefab", Reference("Flying Cover")},
                           {"dealOrigin", Reference("Deal Origin/Transform")},
                           {"cards", References(cards)},
                           {"pressCurve", Curve({0, 1, 0.15f, 1.12f})},
                           {"characterScale", Floats(PlayerDataValueKind::kVector3, 0.7f, 0.7f, 0.35f)},
                           {"slots", RecordList({Slot("Rosa", "Otto"), Slot("Otto", "Rosa"), Slot("Rosa", "Otto"), Slot("Otto", "Rosa")})}})},
    };
    root.scripts.push_back(controller);
    objects.push_back(root);
}

void AddMenuObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    for (const char* mark : {"Rig Wide", "Rig Close", "Look Wide", "Look Close", "Deal Origin"})
    {
        PlayerDataGameObject object;
        object.name = mark;
        objects.push_back(object);
    }
    PlayerDataGameObject rig;
    rig.name = "Camera Rig";
    PlayerDataScript rigScript = GameScript("CameraRig");
    const PlayerDataValue linear = Curve({0, 0, 1, 1});
    rigScript.fields = {{"rigTransform", Reference("Menu Camera/Transform")},
                        {"positionBlend", Record({{"from", Reference("Rig Wide/Transform")}, {"to", Reference("Rig Close/Transform")}, {"curve", linear}})},
                        {"lookBlend", Record({{"from", Reference("Look Wide/Transform")}, {"to", Reference("Look Close/Transform")}, {"curve", linear}})},
                        {"swayCurveX", Curve({0, 0, 0.25f, 1, 0.75f, -1, 1, 0})},
                        {"swayCurveY", Curve({0, 0, 0.5f, 1, 1, 0})}};
    rig.scripts.push_back(rigScript);
    objects.push_back(rig);

    PlayerDataGameObject backdrop = Quad("Title Backdrop");
    PlayerDataScript title = GameScript("TitleBackdrop");
    title.fields = {{"targetRenderer", Reference("Title Backdrop/MeshRenderer")}};
    backdrop.scripts.push_back(title);
    objects.push_back(backdrop);

    objects.push_back(Button("Start Button", "ScaleButton", "Start Button Visual"));
    objects.push_back(Button("Back Button", "ScaleButton", "Back Button Visual"));
    objects.push_back(Button("Next Button", "SpinButton", "Next Button Visual"));
    PlayerDataGameObject area;
    area.name = "Start Area";
    area.componentClassIDs.push_back(kClassBoxCollider);
    objects.push_back(area);

    PlayerDataGameObject effect;
    effect.name = "Chosen Effect";
    effect.scripts.push_back(GameScript("ChosenCharacterEffect"));
    objects.push_back(effect);

    PlayerDataGameObject buttons;
    buttons.name = "Menu Buttons";
    PlayerDataScript handler = GameScript("MenuButtons");
    handler.fields = {{"touchCamera", Reference("Menu Camera/Camera")},
                      {"startButton", Reference("Start Button/ScaleButton")},
                      {"backButton", Reference("Back Button/ScaleButton")},
                      {"nextButton", Reference("Next Button/SpinButton")},
                      {"startArea", Reference("Start Area/BoxCollider")},
                      {"screenCover", Reference("Screen Cover/RendererFader")},
                      {"chosenEffect", Reference("Chosen Effect/ChosenCharacterEffect")}};
    buttons.scripts.push_back(handler);
    objects.push_back(buttons);

    for (int i = 0; i < 4; ++i)
        objects.push_back(Card(i));

    PlayerDataGameObject cover = Quad("Flying Cover");
    cover.active = false;
    cover.children.push_back(PlayerDataChild{"Flying Cover Shadow", -1, Vector3f(0.05f, -0.05f, 0.02f), &BuildQuadMesh,
                                             Vector3f(kCardSize.x, kCardSize.y, 1), kFacing});
    PlayerDataScript flyer = GameScript("FlyingItem");
    flyer.fields = {{"item", Reference("Flying Cover/Transform")},
                    {"rendererA", Reference("Flying Cover/MeshRenderer")},
                    {"shadowRenderer", Reference("Flying Cover Shadow/MeshRenderer")},
                    {"shadow", Reference("Flying Cover Shadow/Transform")}};
    cover.scripts.push_back(flyer);
    objects.push_back(cover);

    PlayerDataGameObject library;
    library.name = "Menu Music Library";
    PlayerDataScript tracks = GameScript("MusicLibrary");
    tracks.fields = {{"tracks", RecordList({{{"clip", Reference("asset:Music 115")}, {"bpm", Number(PlayerDataValueKind::kFloat, 115)}}})}};
    library.scripts.push_back(tracks);
    objects.push_back(library);
}

namespace
{
void Place(Component& component, const Piece& piece)
{
    if (Transform* transform = ObjectCast<Transform>(&component))
    {
        transform->SetLocalPosition(piece.position);
        transform->SetLocalEulerAngles(piece.euler);
        transform->SetLocalScale(piece.scale);
    }
    if (Renderer* renderer = ObjectCast<Renderer>(&component); renderer != nullptr && piece.material != nullptr)
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, MaterialNamed(piece.material));
    }
}

void ColourChild(Component& component, const char* name)
{
    Renderer* renderer = ObjectCast<Renderer>(&component);
    if (renderer == nullptr)
        return;
    for (const auto& [child, material] : kChildMaterials)
        if (std::strcmp(name, child) == 0)
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, MaterialNamed(material));
        }
}

// The intro and outro clips animate the loading screen's own fields: they
// name its script, which exists once its object is written.
void BindLoadingClips()
{
    if (s_ClipsBound || s_LoadingScreen == nullptr)
        return;
    for (int i = 0; i < s_LoadingScreen->GetComponentCount(); ++i)
    {
        ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(s_LoadingScreen->GetComponentPtrAtIndex(i));
        if (behaviour == nullptr)
            continue;
        for (InstanceID id : s_IntroClips)
            if (AnimationClip* clip = ObjectCast<AnimationClip>(FindObjectInMap(id)))
                for (FloatCurve& curve : clip->GetFloatCurves())
                    curve.script.SetInstanceID(behaviour->GetScriptID());
        s_ClipsBound = true;
        return;
    }
}
}

void ConfigureLoaderComponent(Component& component, const char* name)
{
    if (std::strcmp(name, "Loading Screen") == 0)
    {
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            s_LoadingScreen = component.GetGameObjectPtr();
            animation->SetPlayAutomatically(false);
            for (InstanceID clip : s_IntroClips)
                animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(clip)));
        }
        return;
    }
    BindLoadingClips();
    if (std::strcmp(name, "Logo") == 0)
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            animation->SetPlayAutomatically(true);
            animation->SetClip(ObjectCast<AnimationClip>(FindObjectInMap(s_LogoClips[0])));
            for (InstanceID clip : s_LogoClips)
                animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(clip)));
        }
    if (std::strcmp(name, "Loader Camera") == 0)
        if (Camera* camera = ObjectCast<Camera>(&component))
        {
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
            camera->SetDepth(0.0f);
        }
    for (const Piece& piece : kLoaderPieces)
        if (std::strcmp(name, piece.name) == 0)
            Place(component, piece);
    if (std::strcmp(name, kRenderQueueProbe) == 0)
        if (Renderer* renderer = ObjectCast<Renderer>(&component))
        {
            renderer->SetMaterialCount(2);
            renderer->SetMaterialInstanceIDAt(0, MaterialNamed("Logo"));
            renderer->SetMaterialInstanceIDAt(1, MaterialNamed("Loading Indicator"));
        }
}

void AddRenderQueueProbe(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject probe = Quad(kRenderQueueProbe);
    objects.push_back(probe);
}

void ConfigureMenuComponent(Component& component, const char* name)
{
    for (const Piece& piece : kMenuPieces)
        if (std::strcmp(name, piece.name) == 0)
            Place(component, piece);
    ColourChild(component, name);
    if (BoxCollider* box = ObjectCast<BoxCollider>(&component); box != nullptr && std::strncmp(name, "Card ", 5) == 0)
        box->SetSize(kCardSize);
}
