#include "tools/DataBuilder/GameMenu.h"

#include <cstring>
#include <deque>
#include <string>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animator/Animator.h"
#include "Runtime/Animator/AnimatorController.h"
#include "Runtime/Animation/ClipBuilder.h"
#include "Runtime/Animator/ControllerBuilder.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Utilities/Hashes.h"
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

// How a material draws (MenuMaterialMakers): its colour, see-through, fading
// by _Fade, or its mesh's vertex colours times its colour.
enum class MaterialKind
{
    kOpaque,
    kSeeThrough,
    kFading,
    kVertexColoured,
};

struct MaterialRecipe
{
    const char* name;
    ColorRGBAf colour;
    MaterialKind kind;
};

const MaterialRecipe kLoaderMaterials[] = {
    {"Logo", ColorRGBAf(0.95f, 0.35f, 0.6f, 1), MaterialKind::kOpaque},
    {"Logo Cover", ColorRGBAf(1, 1, 1, 1), MaterialKind::kSeeThrough},
    {"Loading Indicator", ColorRGBAf(0.6f, 0.6f, 0.65f, 1), MaterialKind::kOpaque},
};
const MaterialRecipe kMenuMaterials[] = {
    {"Title Backdrop", ColorRGBAf(1, 0.85f, 0.3f, 1), MaterialKind::kFading},
    {"Start Button", ColorRGBAf(0.3f, 0.8f, 0.4f, 1), MaterialKind::kOpaque},
    {"Back Button", ColorRGBAf(0.95f, 0.55f, 0.25f, 1), MaterialKind::kOpaque},
    {"Next Button", ColorRGBAf(0.3f, 0.55f, 0.95f, 1), MaterialKind::kOpaque},
    {"Card Back", ColorRGBAf(1, 0.97f, 0.9f, 1), MaterialKind::kOpaque},
    // White: the frame shows its look's two colours as they are.
    {"Card Frame", ColorRGBAf(1, 1, 1, 1), MaterialKind::kVertexColoured},
    {"Card Cover", ColorRGBAf(0.6f, 0.35f, 0.85f, 1), MaterialKind::kFading},
    {"Flying Cover", ColorRGBAf(0.6f, 0.35f, 0.85f, 1), MaterialKind::kOpaque},
    {"Flying Shadow", ColorRGBAf(0, 0, 0, 0.3f), MaterialKind::kSeeThrough},
    // The looks' accessories and cloths.
    {"Menu Clip", ColorRGBAf(1, 0.4f, 0.7f, 1), MaterialKind::kOpaque},
    {"Menu Bow", ColorRGBAf(0.9f, 0.2f, 0.3f, 1), MaterialKind::kOpaque},
    {"Menu Flower", ColorRGBAf(1, 0.9f, 0.3f, 1), MaterialKind::kOpaque},
    {"Menu Cloth Rose", ColorRGBAf(0.95f, 0.45f, 0.6f, 1), MaterialKind::kOpaque},
    {"Menu Cloth Mint", ColorRGBAf(0.45f, 0.85f, 0.7f, 1), MaterialKind::kOpaque},
};

// The looks' accessory templates (inactive; the customers' accessory
// attachments copy them) by kind, 0 on the hair, 1 on the head, 2 on the face
// or the hair, each a small box in its material.
struct MenuAccessoryRecipe
{
    const char* name;
    const char* material;
    int kind;
    Vector3f scale;
};
// Thin: on a card they lie between a landing cover and the customer's face.
const MenuAccessoryRecipe kMenuAccessories[] = {
    {"Menu Accessory Clip", "Menu Clip", 0, Vector3f(0.08f, 0.05f, 0.02f)},
    {"Menu Accessory Bow", "Menu Bow", 1, Vector3f(0.12f, 0.08f, 0.02f)},
    {"Menu Accessory Flower", "Menu Flower", 2, Vector3f(0.1f, 0.1f, 0.02f)},
};
// The looks' cloths (inactive cloth items): the cape option each dresses.
struct MenuClothRecipe
{
    const char* name;
    const char* material;
    int clothId;
};
const MenuClothRecipe kMenuCloths[] = {
    {"Menu Cloth Rose", "Menu Cloth Rose", 0},
    {"Menu Cloth Mint", "Menu Cloth Mint", 1},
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
    {"Title Backdrop", Vector3f(0, 1.95f, -2), kFacing, Vector3f(2.2f, 0.7f, 1), "Title Backdrop"},
    {"Start Button", Vector3f(0, 0.9f, -3), Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.2f), nullptr},
    {"Start Area", Vector3f(0, 0.9f, -3), Vector3f(0, 0, 0), Vector3f(2, 0.9f, 0.2f), nullptr},
    {"Back Button", Vector3f(-1.15f, 0.35f, 0.2f), Vector3f(0, 0, 0), Vector3f(0.3f, 0.3f, 0.1f), nullptr},
    {"Next Button", Vector3f(1.15f, 0.35f, 0.2f), Vector3f(0, 0, 0), Vector3f(0.3f, 0.3f, 0.1f), nullptr},
    {"Deal Origin", Vector3f(0, 2.4f, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 0", Vector3f(-1.05f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 1", Vector3f(-0.35f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 2", Vector3f(0.35f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Card 3", Vector3f(1.05f, kCardY, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
    {"Flying Cover", Vector3f(0, 2.4f, kCardZ), Vector3f(0, 0, 0), Vector3f(1, 1, 1), nullptr},
};
// Children placed by their recipe; only their materials come from here.
const std::pair<const char*, const char*> kChildMaterials[] = {
    {"Start Button Visual", "Start Button"}, {"Back Button Visual", "Back Button"}, {"Next Button Visual", "Next Button"},
    {"Card 0 Back", "Card Back"}, {"Card 1 Back", "Card Back"}, {"Card 2 Back", "Card Back"}, {"Card 3 Back", "Card Back"},
    {"Card 0 Frame", "Card Frame"}, {"Card 1 Frame", "Card Frame"}, {"Card 2 Frame", "Card Frame"}, {"Card 3 Frame", "Card Frame"},
    {"Card 0 Cover", "Card Cover"}, {"Card 1 Cover", "Card Cover"}, {"Card 2 Cover", "Card Cover"}, {"Card 3 Cover", "Card Cover"},
    {"Flying Cover Card", "Flying Cover"}, {"Flying Cover Shadow", "Flying Shadow"},
};

dynamic_array<std::pair<std::string, InstanceID>> s_Materials;
// The title backdrop's controller and its clips, whose fade curves name the
// backdrop's script once its object is written.
InstanceID s_TitleController = 0;
dynamic_array<InstanceID> s_TitleClips;
GameObject* s_TitleBackdrop = nullptr;
bool s_TitleClipsBound = false;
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

CustomerMaterialMaker MakerOf(const MenuMaterialMakers& makers, MaterialKind kind)
{
    switch (kind)
    {
    case MaterialKind::kOpaque:
        return makers.opaque;
    case MaterialKind::kSeeThrough:
        return makers.seeThrough;
    case MaterialKind::kFading:
        return makers.fading;
    case MaterialKind::kVertexColoured:
        return makers.vertexColoured;
    }
    return nullptr;
}

void MakeMaterials(const MenuMaterialMakers& makers, const MaterialRecipe* recipes, size_t count, dynamic_array<Object*>& assets)
{
    for (size_t i = 0; i < count; ++i)
    {
        CustomerMaterialMaker make = MakerOf(makers, recipes[i].kind);
        if (Object* material = make != nullptr ? make(recipes[i].name, recipes[i].colour, assets) : nullptr)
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
const char* const kCardBacks[] = {"Card 0 Back", "Card 1 Back", "Card 2 Back", "Card 3 Back"};
const char* const kCardFrames[] = {"Card 0 Frame", "Card 1 Frame", "Card 2 Frame", "Card 3 Frame"};
const char* const kCardCovers[] = {"Card 0 Cover", "Card 1 Cover", "Card 2 Cover", "Card 3 Cover"};

// The card frame: a border around the card's window, its outer corners
// first in the quad's order (lower left, lower right, upper left, upper
// right), then its inner ones, so the look's second colour sits in two
// opposite outer corners (TiltCard colours vertices 0 and 3 with it). Its
// outer edge covers the cover's.
const Vector2f kFrameOuter(0.3f, 0.4f), kFrameInner(0.255f, 0.355f);
// The back fills the frame's window with a margin that the border hides.
const Vector2f kBackSize(0.58f, 0.78f);

void BuildCardFrameMesh(Mesh& mesh)
{
    Vector3f positions[8];
    float uv[16];
    for (int ring = 0; ring < 2; ++ring)
    {
        const Vector2f half = ring == 0 ? kFrameOuter : kFrameInner;
        for (int corner = 0; corner < 4; ++corner)
        {
            const float x = (corner & 1) ? half.x : -half.x, y = (corner & 2) ? half.y : -half.y;
            positions[4 * ring + corner] = Vector3f(x, y, 0);
            uv[2 * (4 * ring + corner)] = 0.5f + x / (2 * kFrameOuter.x);
            uv[2 * (4 * ring + corner) + 1] = 0.5f + y / (2 * kFrameOuter.y);
        }
    }
    Vector3f normals[8];
    for (Vector3f& normal : normals)
        normal = Vector3f(0, 0, 1);
    // Bottom, right, top and left sides, wound as the quad is (facing +z).
    const uint16_t triangles[] = {0, 1, 4, 4, 1, 5, 5, 1, 7, 7, 1, 3, 6, 7, 2, 2, 7, 3, 0, 4, 2, 2, 4, 6};
    // White until the look's colours come.
    ColorRGBA32 white[8];
    for (ColorRGBA32& colour : white)
        colour = ColorRGBA32(255, 255, 255, 255);
    mesh.SetVertices(positions, 8);
    mesh.SetNormals(normals, 8);
    mesh.SetColors32(white, 8);
    mesh.SetUVs(0, uv, 2, 8);
    mesh.SetSubMeshCount(1, false);
    mesh.SetIndices(triangles, sizeof(triangles) / sizeof(triangles[0]), 0, 0 /* triangles */, true);
    mesh.RecalculateBounds();
}

// Along the tilt's depth (the camera looks down +z): the frame in front, the
// cover just behind it, the customer on the tilt (its accessories a little
// behind the tilt, its model further back, as the customers are laid out,
// flattened to a quarter in depth) and the card's back behind the customer,
// seen through the frame's window. A landing cover flies to the tilt, in
// front of the customer and behind the cover. The layers stay close, so the
// nearer ones look hardly larger than the back.
const float kFrameDepth = -0.03f, kCoverDepth = -0.02f, kBackDepth = 0.13f;

Vector3f PiecePosition(const char* name)
{
    for (const Piece& piece : kMenuPieces)
        if (std::strcmp(piece.name, name) == 0)
            return piece.position;
    return Vector3f(0, 0, 0);
}

PlayerDataGameObject Card(int i)
{
    // Seen from the picker's camera the back, further away than the frame,
    // would slide towards the middle of the view on the outer cards: it is
    // moved out by as much, so it stays behind the frame's window.
    const Vector3f place = PiecePosition(kCardNames[i]), camera = PiecePosition("Rig Close");
    const float backX = (place.x - camera.x) * kBackDepth / (place.z - camera.z);
    PlayerDataGameObject card;
    card.name = kCardNames[i];
    card.componentClassIDs.push_back(kClassBoxCollider);
    card.children = {
        PlayerDataChild{kCardTilts[i], -1, Vector3f(0, 0, 0)},
        PlayerDataChild{kCardBacks[i], 0, Vector3f(backX, 0, kBackDepth), &BuildQuadMesh, Vector3f(kBackSize.x, kBackSize.y, 1), kFacing},
        PlayerDataChild{kCardFrames[i], 0, Vector3f(0, 0, kFrameDepth), &BuildCardFrameMesh, Vector3f(1, 1, 1), kFacing},
        PlayerDataChild{kCardCovers[i], 0, Vector3f(0, 0, kCoverDepth), &BuildQuadMesh, Vector3f(kCardSize.x * 0.97f, kCardSize.y * 0.97f, 1), kFacing},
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

// One saved accessory of a look: on a strand (its id, point and offset) or
// on an attach target (its index: 0 the head, 1 the face; a place in the
// target's space and a turn about z).
struct MenuPlacement
{
    const char* accessory; // a kMenuAccessories name
    int strandId;
    int anchorIndex;
    Vector3f position;
    int pointIndex;
    float angle;
    float scale;
};
const MenuPlacement kNoPlacement = {nullptr, -1, -1, Vector3f(0, 0, 0), 0, 0, 0};

// Three looks of our own a customer: every head strand at one length,
// straight along its root, coloured along a gradient; Otto's four beard
// strands (last in his strand list) stay short. The card takes the two
// display colours. Most looks have an arrangement of accessories (a set of
// one is always put on whole, a set of two item by item), and every look
// dresses the customer in one of the two menu cloths.
struct MenuLookRecipe
{
    const char* name;
    const char* customer;
    float length;
    ColorRGBAf root, tip;
    ColorRGBA32 cardA, cardB;
    MenuPlacement placements[2];
};
// Strands 3 and 14 hang on the left and on the right; the head target's
// top is at y 0.5 of its space.
const MenuPlacement kFlowerOnTheHead = {"Menu Accessory Flower", -1, 0, Vector3f(0.3f, 0.45f, -0.5f), 0, 20, 0.3f};
const MenuPlacement kBowOnTheHead = {"Menu Accessory Bow", -1, 0, Vector3f(-0.25f, 0.5f, -0.5f), 0, -15, 0.3f};
const MenuPlacement kClipOnTheLeft = {"Menu Accessory Clip", 3, -1, Vector3f(0, 0, 0), 10, 0, 0.09f};
const MenuPlacement kClipOnTheRight = {"Menu Accessory Clip", 14, -1, Vector3f(0, 0, 0), 10, 0, 0.09f};
const MenuLookRecipe kMenuLooks[] = {
    {"Rosa Look Bob", "Rosa", 0.22f, ColorRGBAf(0.45f, 0.22f, 0.1f, 1), ColorRGBAf(0.95f, 0.75f, 0.3f, 1), ColorRGBA32(255, 200, 90, 255), ColorRGBA32(200, 110, 40, 255),
     {kFlowerOnTheHead, kNoPlacement}},
    {"Rosa Look Long", "Rosa", 0.5f, ColorRGBAf(0.7f, 0.3f, 0.15f, 1), ColorRGBAf(1, 0.5f, 0.7f, 1), ColorRGBA32(255, 140, 180, 255), ColorRGBA32(190, 80, 60, 255),
     {kClipOnTheLeft, kBowOnTheHead}},
    {"Rosa Look Mint", "Rosa", 0.35f, ColorRGBAf(0.1f, 0.45f, 0.45f, 1), ColorRGBAf(0.6f, 1, 0.8f, 1), ColorRGBA32(150, 240, 200, 255), ColorRGBA32(40, 130, 130, 255),
     {kBowOnTheHead, kNoPlacement}},
    {"Otto Look Crop", "Otto", 0.14f, ColorRGBAf(0.2f, 0.14f, 0.1f, 1), ColorRGBAf(0.45f, 0.35f, 0.25f, 1), ColorRGBA32(170, 140, 110, 255), ColorRGBA32(70, 50, 35, 255),
     {kNoPlacement, kNoPlacement}},
    {"Otto Look Wild", "Otto", 0.32f, ColorRGBAf(0.5f, 0.1f, 0.1f, 1), ColorRGBAf(1, 0.6f, 0.1f, 1), ColorRGBA32(255, 150, 40, 255), ColorRGBA32(150, 30, 30, 255),
     {kClipOnTheRight, kFlowerOnTheHead}},
    {"Otto Look Blue", "Otto", 0.28f, ColorRGBAf(0.1f, 0.15f, 0.5f, 1), ColorRGBAf(0.5f, 0.8f, 1, 1), ColorRGBA32(130, 200, 255, 255), ColorRGBA32(30, 50, 150, 255),
     {kBowOnTheHead, kNoPlacement}},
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

std::vector<PlayerDataField> PlacementFields(const MenuPlacement& placement)
{
    return {{"accessoryAsset", Reference((std::string(placement.accessory) + "/HairAccessory").c_str())},
            {"strandId", Number(PlayerDataValueKind::kInt, placement.strandId)},
            {"anchorIndex", Number(PlayerDataValueKind::kInt, placement.anchorIndex)},
            {"placementValues", Record({{"value1", Number(PlayerDataValueKind::kFloat, placement.position.x)},
                                        {"value2", Number(PlayerDataValueKind::kFloat, placement.position.y)},
                                        {"value3", Number(PlayerDataValueKind::kFloat, placement.position.z)},
                                        {"value4", Number(PlayerDataValueKind::kInt, placement.pointIndex)},
                                        {"value5", Number(PlayerDataValueKind::kFloat, placement.angle)}})},
            {"scale", Number(PlayerDataValueKind::kFloat, placement.scale)}};
}

// The sets' names live as long as the process: the assets keep the pointers
// (a deque never moves what it holds).
std::deque<std::string> s_SetNames;

const char* AccessorySetName(const MenuLookRecipe& look)
{
    const std::string name = std::string(look.name) + " Accessories";
    for (const std::string& kept : s_SetNames)
        if (kept == name)
            return kept.c_str();
    s_SetNames.push_back(name);
    return s_SetNames.back().c_str();
}
} // namespace

dynamic_array<PlayerDataScriptableAsset> MenuScriptAssets()
{
    dynamic_array<PlayerDataScriptableAsset> assets;
    std::vector<std::string> cloths;
    for (const MenuClothRecipe& cloth : kMenuCloths)
        cloths.push_back(std::string(cloth.name) + "/ClothItem");
    for (const MenuLookRecipe& look : kMenuLooks)
    {
        std::vector<std::vector<PlayerDataField>> placements;
        for (const MenuPlacement& placement : look.placements)
            if (placement.accessory != nullptr)
                placements.push_back(PlacementFields(placement));
        std::vector<std::string> sets;
        if (!placements.empty())
        {
            PlayerDataScriptableAsset set{AccessorySetName(look), GameScript("AccessorySet")};
            set.script.fields = {{"spawnAll", Number(PlayerDataValueKind::kBool, placements.size() == 1 ? 1 : 0)},
                                 {"placements", RecordList(placements)}};
            assets.push_back(set);
            sets.push_back(std::string("asset:") + AccessorySetName(look));
        }
        const bool otto = std::strcmp(look.customer, "Otto") == 0;
        const int head = 24, beard = otto ? 4 : 0;
        std::vector<std::vector<PlayerDataField>> states;
        for (int i = 0; i < head + beard; ++i)
            states.push_back(StrandStateFields(i < head ? look.length : 0.1f, look));
        PlayerDataScriptableAsset preset{look.name, GameScript("HairStylePreset")};
        preset.script.fields = {{"strandStates", RecordList(states)},
                                {"accessorySets", References(sets)},
                                {"cloths", References(cloths)},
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

namespace
{
// The title's two states (TitleBackdrop's state names): on the arrival from
// the loader the backdrop fades in as it pops up to its size, and the start
// button shows near the end; on a return from the salon it stands as it is.
const char kTitleFadeField[] = "fadeValue";
const float kTitleArrivalLength = 1.0f;
const float kTitleButtonTime = 0.8f;

struct TitleKey
{
    float time, value;
};

// Eased keys: the slope between a key's neighbours where the curve passes
// through the key, flat at both ends, at a peak and beside a plateau, so the
// curve never overshoots a key.
std::vector<kinetra::ClipBuilderKey> EasedKeys(const std::vector<TitleKey>& keys)
{
    std::vector<kinetra::ClipBuilderKey> out;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        float slope = 0;
        if (i > 0 && i + 1 < keys.size())
        {
            const float before = keys[i].value - keys[i - 1].value, after = keys[i + 1].value - keys[i].value;
            if (before * after > 0)
                slope = (keys[i + 1].value - keys[i - 1].value) / (keys[i + 1].time - keys[i - 1].time);
        }
        out.push_back({keys[i].time, keys[i].value, slope, slope});
    }
    return out;
}

// The backdrop's scale (its rest size times a factor) and its fade value:
// the transform's binding first (three curves), then the script's (one).
AnimationClip* MakeTitleClip(const char* name, float length, const std::vector<TitleKey>& grow,
                             const std::vector<TitleKey>& fade, bool showButton)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    Vector3f rest(1, 1, 1);
    for (const Piece& piece : kMenuPieces)
        if (std::strcmp(piece.name, "Title Backdrop") == 0)
            rest = piece.scale;
    kinetra::ClipBuilder builder;
    for (float axis : {rest.x, rest.y, rest.z})
    {
        std::vector<TitleKey> scaled = grow;
        for (TitleKey& key : scaled)
            key.value = axis == rest.z ? axis : key.value * axis;
        builder.AddStreamedCurve(EasedKeys(scaled));
    }
    builder.AddStreamedCurve(EasedKeys(fade));
    builder.SetTimeRange(0.0f, length);
    kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(4096);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = false;
    auto& bindings = clip->GetBindingConstant().genericBindings;
    bindings.clear();
    GenericBinding scale;
    scale.classID = kClassTransform;
    scale.attribute = 3; // local scale
    bindings.push_back(scale);
    GenericBinding value;
    value.classID = kClassScriptBehaviour;
    value.attribute = CRC32Done(CRC32Feed(CRC32Begin(), kTitleFadeField, sizeof(kTitleFadeField) - 1));
    bindings.push_back(value);
    if (showButton)
    {
        AnimationEvent event;
        event.time = kTitleButtonTime;
        event.functionName = "ShowStartButton";
        clip->GetEvents().push_back(event);
    }
    clip->SetSampleRate(30.0f);
    clip->ClearCachedRange();
    return clip;
}

void BuildTitleController(AnimatorController& controller, const dynamic_array<AnimationClip*>& clips)
{
    using namespace kinetra;
    ControllerDescription d;
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base Layer";
    for (size_t i = 0; i < clips.size(); ++i)
    {
        StateDescription state;
        state.name = i == 0 ? "Backdrop Arrival" : "Backdrop Return";
        BlendNodeDescription motion;
        motion.clip = uint32_t(i);
        state.blendTrees = {{motion}};
        machine.states.push_back(state);
    }
    d.stateMachines = {machine};
    controller.SetName("Title Backdrop");
    controller.SetControllerConstant(BuildControllerConstant(d, controller.GetAllocator()), 0);
    controller.GetAnimationClips().clear();
    for (AnimationClip* clip : clips)
        controller.GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
}

void MakeTitleAnimator(dynamic_array<Object*>& assets)
{
    s_TitleClips.clear();
    s_TitleController = 0;
    s_TitleBackdrop = nullptr;
    s_TitleClipsBound = false;
    dynamic_array<AnimationClip*> clips;
    AnimationClip* arrival = MakeTitleClip("Backdrop Arrival", kTitleArrivalLength, {{0, 0.6f}, {0.45f, 1.08f}, {0.7f, 1}, {kTitleArrivalLength, 1}},
                                           {{0, 0}, {0.6f, 1}, {kTitleArrivalLength, 1}}, true);
    AnimationClip* back = MakeTitleClip("Backdrop Return", 0.1f, {{0, 1}, {0.1f, 1}}, {{0, 1}, {0.1f, 1}}, false);
    for (AnimationClip* clip : {arrival, back})
        if (clip != nullptr)
        {
            clips.push_back(clip);
            assets.push_back(clip);
            s_TitleClips.push_back(clip->GetInstanceID());
        }
    if (clips.size() != 2)
        return;
    auto* controller = ObjectCast<AnimatorController>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    if (controller == nullptr)
        return;
    BuildTitleController(*controller, clips);
    assets.push_back(controller);
    s_TitleController = controller->GetInstanceID();
}
} // namespace

void MakeMenuSceneAssets(const MenuMaterialMakers& makers, dynamic_array<Object*>& assets)
{
    MakeMaterials(makers, kMenuMaterials, sizeof(kMenuMaterials) / sizeof(kMenuMaterials[0]), assets);
    MakeTitleAnimator(assets);
}

void ClearMenuAssets()
{
    s_TitleClips.clear();
    s_TitleController = 0;
    s_TitleBackdrop = nullptr;
    s_TitleClipsBound = false;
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
                           {"characterScale", Floats(PlayerDataValueKind::kVector3, 0.7f, 0.7f, 0.25f)},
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

    // Its animator plays the arrival or the return and fades it through the
    // script's fade value, which the script passes to its material.
    PlayerDataGameObject backdrop = Quad("Title Backdrop");
    backdrop.componentClassIDs.push_back(kClassAnimator);
    PlayerDataScript title = GameScript("TitleBackdrop");
    title.fields = {{"animator", Reference("Title Backdrop/Animator")},
                    {"fadeValue", Number(PlayerDataValueKind::kFloat, 0)},
                    {"targetRenderer", Reference("Title Backdrop/MeshRenderer")},
                    {"targetMaterial", Reference("asset:Title Backdrop")}};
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

    // The flight turns the cover about the view axis: its card and shadow
    // are children facing the camera, the card the size of a card's cover.
    PlayerDataGameObject cover;
    cover.name = "Flying Cover";
    cover.active = false;
    cover.children.push_back(PlayerDataChild{"Flying Cover Card", -1, Vector3f(0, 0, 0), &BuildQuadMesh,
                                             Vector3f(kCardSize.x * 0.97f, kCardSize.y * 0.97f, 1), kFacing});
    cover.children.push_back(PlayerDataChild{"Flying Cover Shadow", -1, Vector3f(0.05f, -0.05f, 0.02f), &BuildQuadMesh,
                                             Vector3f(kCardSize.x, kCardSize.y, 1), kFacing});
    PlayerDataScript flyer = GameScript("FlyingItem");
    flyer.fields = {{"item", Reference("Flying Cover/Transform")},
                    {"rendererA", Reference("Flying Cover Card/MeshRenderer")},
                    {"shadowRenderer", Reference("Flying Cover Shadow/MeshRenderer")},
                    {"shadow", Reference("Flying Cover Shadow/Transform")}};
    cover.scripts.push_back(flyer);
    objects.push_back(cover);

    // The looks' accessories and cloths, copied onto the customers: inactive
    // boxes with their scripts.
    auto addTemplate = [&](const char* name, const char* className, std::vector<PlayerDataField> fields) {
        PlayerDataGameObject made;
        made.name = name;
        made.active = false;
        made.componentClassIDs = {kClassMeshFilter, kClassMeshRenderer, kClassBoxCollider};
        made.buildMesh = &BuildCubeMesh;
        PlayerDataScript script = GameScript(className);
        script.fields = std::move(fields);
        made.scripts.push_back(script);
        objects.push_back(made);
    };
    for (const MenuAccessoryRecipe& recipe : kMenuAccessories)
        addTemplate(recipe.name, "HairAccessory",
                    {{"kind", Number(PlayerDataValueKind::kInt, recipe.kind)},
                     {"targetScale", Floats(PlayerDataValueKind::kVector3, recipe.scale.x, recipe.scale.y, recipe.scale.z)}});
    for (const MenuClothRecipe& recipe : kMenuCloths)
        addTemplate(recipe.name, "ClothItem",
                    {{"kind", Number(PlayerDataValueKind::kInt, 3)},
                     {"clothId", Number(PlayerDataValueKind::kInt, recipe.clothId)},
                     {"material", Reference((std::string("asset:") + recipe.material).c_str())}});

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

// The script asset of the object's first script behaviour; 0 while none is
// written (or no object is known yet).
InstanceID FirstScriptOf(GameObject* object)
{
    for (int i = 0; object != nullptr && i < object->GetComponentCount(); ++i)
        if (ScriptBehaviour* behaviour = ObjectCast<ScriptBehaviour>(object->GetComponentPtrAtIndex(i)))
            return behaviour->GetScriptID();
    return 0;
}

// The intro and outro clips animate the loading screen's own fields: they
// name its script, which exists once its object is written.
void BindLoadingClips()
{
    const InstanceID script = s_ClipsBound ? 0 : FirstScriptOf(s_LoadingScreen);
    if (script == 0)
        return;
    for (InstanceID id : s_IntroClips)
        if (AnimationClip* clip = ObjectCast<AnimationClip>(FindObjectInMap(id)))
            for (FloatCurve& curve : clip->GetFloatCurves())
                curve.script.SetInstanceID(script);
    s_ClipsBound = true;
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

namespace
{
// The title's fade curves animate the backdrop's own script, which exists
// once its object is written.
void BindTitleClips()
{
    const InstanceID script = s_TitleClipsBound ? 0 : FirstScriptOf(s_TitleBackdrop);
    if (script == 0)
        return;
    for (InstanceID id : s_TitleClips)
        if (AnimationClip* clip = ObjectCast<AnimationClip>(FindObjectInMap(id)))
            for (GenericBinding& binding : clip->GetBindingConstant().genericBindings)
                if (binding.classID == kClassScriptBehaviour)
                    binding.script.SetInstanceID(script);
    s_TitleClipsBound = true;
}

const char* TemplateMaterial(const char* name)
{
    for (const MenuAccessoryRecipe& recipe : kMenuAccessories)
        if (std::strcmp(name, recipe.name) == 0)
            return recipe.material;
    for (const MenuClothRecipe& recipe : kMenuCloths)
        if (std::strcmp(name, recipe.name) == 0)
            return recipe.material;
    return nullptr;
}

// An accessory template is its own size (its copies keep it until a look
// scales them); a cloth item's size is never seen.
void PlaceTemplate(Component& component, const char* name)
{
    Transform* transform = ObjectCast<Transform>(&component);
    if (transform == nullptr)
        return;
    for (const MenuAccessoryRecipe& recipe : kMenuAccessories)
        if (std::strcmp(name, recipe.name) == 0)
        {
            transform->SetLocalEulerAngles(kFacing);
            transform->SetLocalScale(recipe.scale);
        }
}
} // namespace

void ConfigureMenuComponent(Component& component, const char* name)
{
    BindTitleClips();
    for (const Piece& piece : kMenuPieces)
        if (std::strcmp(name, piece.name) == 0)
            Place(component, piece);
    ColourChild(component, name);
    if (std::strcmp(name, "Title Backdrop") == 0)
        if (Animator* animator = ObjectCast<Animator>(&component))
        {
            s_TitleBackdrop = component.GetGameObjectPtr();
            animator->SetController(ObjectCast<RuntimeAnimatorController>(FindObjectInMap(s_TitleController)));
        }
    PlaceTemplate(component, name);
    if (const char* material = TemplateMaterial(name))
        if (Renderer* renderer = ObjectCast<Renderer>(&component))
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialInstanceIDAt(0, MaterialNamed(material));
        }
    if (BoxCollider* box = ObjectCast<BoxCollider>(&component); box != nullptr && std::strncmp(name, "Card ", 5) == 0)
        box->SetSize(kCardSize);
}
