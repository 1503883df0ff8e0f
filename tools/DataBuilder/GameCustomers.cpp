#include "tools/DataBuilder/GameCustomers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Renderer.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

struct CustomerRecipe
{
    const char* name;
    ColorRGBAf skin;
    ColorRGBAf shirt;
    ColorRGBA32 hair;
    float headLength;
    float fringeLength;
    int beardStrands;
    float beardLength;
    // The idle's period: the two customers breathe at their own pace.
    float idleSeconds;
};

const CustomerRecipe kCustomers[] = {
    {"Rosa", ColorRGBAf(0.96f, 0.8f, 0.68f, 1), ColorRGBAf(0.35f, 0.6f, 0.88f, 1), ColorRGBA32(150, 78, 36, 255),
     0.42f, 0.08f, 0, 0.0f, 2.0f},
    {"Otto", ColorRGBAf(0.86f, 0.66f, 0.5f, 1), ColorRGBAf(0.92f, 0.56f, 0.3f, 1), ColorRGBA32(60, 40, 26, 255),
     0.24f, 0.07f, 4, 0.12f, 2.4f},
};
const size_t kCustomerCount = sizeof(kCustomers) / sizeof(kCustomers[0]);
const char kDefaultCustomer[] = "Customer Rosa";
const char kAnchorName[] = "Customer Anchor";
const char kStyleLibraryName[] = "Hair Styles";
const int kStyleModes = 5;
// The model stands this far behind the character's own place: accessories
// stack a little behind that place, so they sit in front of head and hair.
const float kModelDepth = 0.3f;
// In the middle of the view the salon opens with, below the camera's eye
// (the head at z -4.9).
const Vector3f kAnchorPosition(0.0f, 0.8f, -4.9f - kModelDepth);

// The bones, from the hips: the neck on the hips, the head on the neck.
const Vector3f kNeckPosition(0, 0.5f, 0);
const Vector3f kHeadPosition(0, 0.17f, 0);
const Vector3f kJawPosition(0, -0.09f, -0.13f);
const Vector3f kEyeLeftPosition(-0.055f, 0.025f, -0.145f);
const Vector3f kEyeRightPosition(0.055f, 0.025f, -0.145f);
const Vector3f kBodyPosition(0, 0.25f, 0);
const Vector3f kHeadTargetPosition(0, 0.03f, 0);
const float kHeadRadius = 0.16f;
const int kSideStrands = 18;
const int kFringeStrands = 6;
// Strands per recipe strand (SetCustomerHairDensity).
int s_HairDensity = 1;
int SideStrands()
{
    return kSideStrands * s_HairDensity;
}
int FringeStrands()
{
    return kFringeStrands * s_HairDensity;
}
// A strand's width is 1.3 times its object's x scale.
const float kStrandWidthScale = 0.02f;

// Children in this order; strands follow them.
enum CustomerBone
{
    kHips,
    kBody,
    kNeck,
    kHead,
    kHeadShape,
    kEyeLeft,
    kEyeRight,
    kJaw,
    kFirstStrand,
};

void BuildCustomerSphere(Mesh& mesh)
{
    BuildSphereMesh(mesh, 10, 16);
}

void BuildCustomerCapsule(Mesh& mesh)
{
    BuildCapsuleMesh(mesh, 16);
}

std::string Named(const CustomerRecipe& customer, const char* part)
{
    return std::string(customer.name) + " " + part;
}

// Names live as long as the process: recipes keep the pointers (a deque
// never moves what it holds).
std::deque<std::string> s_Names;

const char* Keep(std::string name)
{
    s_Names.push_back(std::move(name));
    return s_Names.back().c_str();
}

// A strand's root and heading around the head's centre (in the hips'
// space): rootAngle from the crown, clockwise seen from the camera;
// heading 0 grows up, 180 down.
struct StrandPlace
{
    Vector3f position;
    float heading;
};

Vector3f HeadCentre()
{
    return kNeckPosition + kHeadPosition;
}

StrandPlace AroundHead(float rootAngle, float heading, float radius, float depth)
{
    const float radians = rootAngle * float(M_PI) / 180.0f;
    return {HeadCentre() + Vector3f(std::sin(radians) * radius, std::cos(radians) * radius, depth), heading};
}

// The side and back strands fan over the crown and hang past the ears; the
// fringe sits in front over the forehead; the beard hangs from the jaw.
std::vector<StrandPlace> StrandPlaces(const CustomerRecipe& customer)
{
    std::vector<StrandPlace> places;
    for (int i = 0; i < SideStrands(); ++i)
    {
        const float angle = -110.0f + 220.0f * float(i) / float(SideStrands() - 1);
        // Out from the crown, then drooping towards the shoulders.
        const float heading = std::fmax(-175.0f, std::fmin(175.0f, angle + std::copysign(60.0f, angle)));
        places.push_back(AroundHead(angle, heading, kHeadRadius, 0.03f));
    }
    for (int i = 0; i < FringeStrands(); ++i)
    {
        const float angle = -45.0f + 90.0f * float(i) / float(FringeStrands() - 1);
        places.push_back(AroundHead(angle, 180.0f - angle * 0.8f, kHeadRadius * 0.9f, -0.12f));
    }
    for (int i = 0; i < customer.beardStrands; ++i)
    {
        const float along = customer.beardStrands > 1 ? float(i) / float(customer.beardStrands - 1) - 0.5f : 0.0f;
        const Vector3f jaw = HeadCentre() + kJawPosition;
        places.push_back({jaw + Vector3f(along * 0.12f, -0.01f, -0.03f), 180.0f - along * 30.0f});
    }
    return places;
}

// ---- clips

struct ClipMove
{
    int role;
    const char* suffix;
    float seconds;
    bool loop;
    // The head's offset at the middle of the clip (and at its end for a pose).
    Vector3f peak;
    // A pose holds its offset at the end (the additive sway poses).
    bool pose;
    // Held at its last key (the head back at rest) once played: a reaction
    // that nothing queues after lasts until its tool ends it, and the
    // look-at followers need the head posed anew every frame until then.
    bool holds = false;
};

const ClipMove kMoves[] = {
    {1, "Idle", 0, true, Vector3f(0.004f, 0.01f, 0), false},
    {2, "Nod", 1.0f, false, Vector3f(0, -0.025f, -0.01f), false},
    {2, "Tilt", 1.2f, false, Vector3f(0.02f, -0.01f, 0), false},
    {3, "Like Start", 0.3f, false, Vector3f(0, 0.02f, 0), false},
    {4, "Like Loop", 0.6f, true, Vector3f(0, 0.015f, 0), false},
    {5, "Like End", 0.3f, false, Vector3f(0, 0.01f, 0), false},
    {6, "Dislike Start", 0.3f, false, Vector3f(-0.02f, 0, 0), false},
    {7, "Dislike Loop", 0.5f, true, Vector3f(0.02f, 0, 0), false},
    {8, "Dislike End", 0.3f, false, Vector3f(-0.01f, 0, 0), false},
    {9, "Quick", 0.4f, false, Vector3f(0, 0.03f, 0), false, true},
    {18, "Entrance", 1.0f, false, Vector3f(0, 0.03f, 0), false},
    // Held on the head (hold A): the head ducks; held on the body (hold B): it perks up.
    {23, "Head Hold Start", 0.3f, false, Vector3f(0, -0.015f, -0.01f), false},
    {24, "Head Hold Loop", 0.8f, true, Vector3f(0.008f, -0.01f, 0), false},
    {25, "Head Hold End", 0.3f, false, Vector3f(0, 0.008f, 0), false},
    {33, "Body Hold Start", 0.3f, false, Vector3f(0, 0.02f, 0), false},
    {34, "Body Hold Loop", 0.6f, true, Vector3f(-0.012f, 0.015f, 0), false},
    {35, "Body Hold End", 0.3f, false, Vector3f(0, 0.01f, 0), false},
    {21, "Sway Left", 1.0f, false, Vector3f(-0.05f, 0, 0), true},
    {22, "Sway Right", 1.0f, false, Vector3f(0.05f, 0, 0), true},
};
const size_t kMoveCount = sizeof(kMoves) / sizeof(kMoves[0]);
// The override sets give role 2 the second gesture alone.
const char kOverrideGesture[] = "Tilt";

// By customer, in kMoves order.
InstanceID s_Clips[kCustomerCount][kMoveCount] = {};

// The head target's hint and offer clips (the head touch handler's names),
// shared by the customers: the target bobs where it rests.
struct HeadMove
{
    const char* name;
    float seconds;
    bool loop;
    Vector3f peak;
};
const HeadMove kHeadMoves[] = {
    {"Head Hint In", 0.3f, false, Vector3f(0, 0.02f, 0)},
    {"Head Hint Loop", 0.8f, true, Vector3f(0, 0.012f, 0)},
    {"Head Offer In", 0.3f, false, Vector3f(0.015f, 0, 0)},
    {"Head Offer Loop", 0.8f, true, Vector3f(-0.01f, 0, 0)},
};
InstanceID s_HeadClips[sizeof(kHeadMoves) / sizeof(kHeadMoves[0])] = {};
// By customer: skin, shirt; then the shared eye and mouth materials.
InstanceID s_Skin[kCustomerCount] = {};
InstanceID s_Shirt[kCustomerCount] = {};
InstanceID s_Eye = 0;
InstanceID s_Mouth = 0;

std::string BonePath(const CustomerRecipe& customer, CustomerBone bone)
{
    std::string path = Named(customer, "Hips") + "/" + Named(customer, "Neck");
    if (bone == kHead)
        path += "/" + Named(customer, "Head");
    return path;
}

Vector3Curve BoneCurve(const CustomerRecipe& customer, CustomerBone bone, const Vector3f& rest, const ClipMove& move,
                       float seconds, float share)
{
    Vector3Curve curve;
    curve.path = BonePath(customer, bone).c_str();
    const Vector3f peak = move.peak * share;
    if (move.pose)
    {
        curve.curve.m_Curve.push_back(KeyframeVector3(0.0f, rest));
        curve.curve.m_Curve.push_back(KeyframeVector3(seconds, rest + peak));
        return curve;
    }
    for (float at : {0.0f, 0.5f, 1.0f})
        curve.curve.m_Curve.push_back(KeyframeVector3(at * seconds, at == 0.5f ? rest + peak : rest));
    return curve;
}

// A bone held at its rest place for the clip's length.
Vector3Curve RestCurve(const std::string& path, const Vector3f& rest, float seconds)
{
    Vector3Curve curve;
    curve.path = path.c_str();
    curve.curve.m_Curve.push_back(KeyframeVector3(0.0f, rest));
    curve.curve.m_Curve.push_back(KeyframeVector3(seconds, rest));
    return curve;
}

AnimationClip* MakeClip(const CustomerRecipe& customer, const ClipMove& move)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    const float seconds = move.seconds > 0 ? move.seconds : customer.idleSeconds;
    clip->GetPositionCurves().push_back(BoneCurve(customer, kHead, kHeadPosition, move, seconds, 1.0f));
    // The neck leans a little with the head.
    clip->GetPositionCurves().push_back(BoneCurve(customer, kNeck, kNeckPosition, move, seconds, 0.3f));
    // The look-at followers push the eyes and the body from where the clip
    // left them each frame: every clip puts them back at rest first, so the
    // pushes do not add up frame after frame.
    const std::string head = BonePath(customer, kHead);
    clip->GetPositionCurves().push_back(RestCurve(head + "/" + Named(customer, "Eye L"), kEyeLeftPosition, seconds));
    clip->GetPositionCurves().push_back(RestCurve(head + "/" + Named(customer, "Eye R"), kEyeRightPosition, seconds));
    clip->GetPositionCurves().push_back(RestCurve(Named(customer, "Hips") + "/" + Named(customer, "Body"), kBodyPosition, seconds));
    clip->SetName(Named(customer, move.suffix).c_str());
    clip->SetLegacy(true);
    // Loops wrap (2); poses and held clips keep their last key (8); the rest
    // play once (1).
    clip->SetWrapMode(move.loop ? 2 : move.pose || move.holds ? 8 : 1);
    clip->SetSampleRate(30.0f);
    clip->SetBounds(AABB(HeadCentre(), Vector3f(0.5f, 0.5f, 0.5f)));
    clip->ClearCachedRange();
    return clip;
}

AnimationClip* MakeHeadClip(const HeadMove& move)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    Vector3Curve position;
    for (float at : {0.0f, 0.5f, 1.0f})
        position.curve.m_Curve.push_back(
            KeyframeVector3(at * move.seconds, at == 0.5f ? kHeadTargetPosition + move.peak : kHeadTargetPosition));
    clip->GetPositionCurves().push_back(position);
    clip->SetName(move.name);
    clip->SetLegacy(true);
    clip->SetWrapMode(move.loop ? 2 : 1);
    clip->SetSampleRate(30.0f);
    clip->SetBounds(AABB(kHeadTargetPosition, Vector3f(0.5f, 0.5f, 0.5f)));
    clip->ClearCachedRange();
    return clip;
}

const CustomerRecipe* CustomerOf(const char* name, const char** part)
{
    for (const CustomerRecipe& customer : kCustomers)
    {
        const size_t length = std::strlen(customer.name);
        // "<name>" alone (the root) or "<name> <part>".
        if (std::strncmp(name, customer.name, length) == 0 && (name[length] == ' ' || name[length] == '\0'))
        {
            *part = name[length] == ' ' ? name + length + 1 : name + length;
            return &customer;
        }
    }
    return nullptr;
}

// ---- objects

std::vector<std::string> Repeated(const std::string& text, size_t count)
{
    return std::vector<std::string>(count, text);
}

PlayerDataGameObject CustomerObject(const CustomerRecipe& customer, bool salon)
{
    PlayerDataGameObject object;
    object.name = Keep("Customer " + std::string(customer.name));
    object.active = false;
    object.componentClassIDs.push_back(kClassAnimation);
    object.componentClassIDs.push_back(kClassSkinnedMeshRenderer);
    const float s = kHeadRadius;
    object.children = {
        {Keep(Named(customer, "Hips")), -1, Vector3f(0, 0, kModelDepth)},
        {Keep(Named(customer, "Body")), kHips, kBodyPosition, &BuildCustomerCapsule, Vector3f(0.3f, 0.2f, 0.2f)},
        {Keep(Named(customer, "Neck")), kHips, kNeckPosition},
        {Keep(Named(customer, "Head")), kNeck, kHeadPosition},
        {Keep(Named(customer, "Head Shape")), kHead, Vector3f(0, 0, 0), &BuildCustomerSphere, Vector3f(2 * s, 2.2f * s, 2 * s)},
        {Keep(Named(customer, "Eye L")), kHead, kEyeLeftPosition, &BuildCustomerSphere, Vector3f(0.04f, 0.05f, 0.02f)},
        {Keep(Named(customer, "Eye R")), kHead, kEyeRightPosition, &BuildCustomerSphere, Vector3f(0.04f, 0.05f, 0.02f)},
        {Keep(Named(customer, "Jaw")), kHead, kJawPosition, &BuildCubeMesh, Vector3f(0.07f, 0.015f, 0.02f)},
    };
    // On the menu's cards the picker draws the customer's parts in a late
    // queue unless they hold their own: the opaque parts keep the geometry
    // queue, so the hair (see-through, drawn after them) never goes behind.
    if (!salon)
        for (PlayerDataChild& child : object.children)
            if (child.buildMesh != nullptr)
            {
                PlayerDataScript queue = GameScript("SetRenderQueue");
                PlayerDataValue queues;
                queues.kind = PlayerDataValueKind::kIntArray;
                queues.ints = {2000};
                queue.fields = {{"queues", queues}};
                child.scripts.push_back(queue);
            }
    const std::vector<StrandPlace> places = StrandPlaces(customer);
    for (size_t i = 0; i < places.size(); ++i)
    {
        PlayerDataChild strand{Keep(Named(customer, ("Strand " + std::to_string(i)).c_str())), -1,
                               places[i].position + Vector3f(0, 0, kModelDepth)};
        strand.localScale = Vector3f(kStrandWidthScale, 1, 1);
        strand.localEuler = Vector3f(0, 0, -places[i].heading);
        object.children.push_back(strand);
    }

    // Where accessories of kinds 1 and 2 go (the head, type 1; the face,
    // type 2) and the body area a cloth swatch is dropped on.
    auto target = [&](const char* part, int parent, Vector3f position, Vector3f scale, int type) {
        const char* name = Keep(Named(customer, part));
        PlayerDataChild child{name, parent, position};
        child.localScale = scale;
        child.componentClassIDs.push_back(kClassBoxCollider);
        if (type > 0)
        {
            PlayerDataScript script = GameScript("AttachTarget");
            script.fields = {{"targetType", Number(PlayerDataValueKind::kInt, type)},
                             {"collider", Reference((std::string(name) + "/BoxCollider").c_str())}};
            child.scripts.push_back(script);
        }
        object.children.push_back(child);
        return std::string(name);
    };
    const std::string headTarget = target("Head Target", kHead, kHeadTargetPosition, Vector3f(0.34f, 0.36f, 0.34f), 1);
    const size_t headTargetChild = object.children.size() - 1;
    const std::string faceTarget = target("Face Target", kHead, Vector3f(0, -0.03f, -0.14f), Vector3f(0.2f, 0.16f, 0.06f), 2);
    const std::string bodyArea = target("Body Area", kHips, Vector3f(0, 0.25f, 0), Vector3f(0.36f, 0.46f, 0.3f), 0);
    if (salon)
    {
        // A touch on the head picks the facial-hair tool or hints; a long
        // press on the body or the head holds. The head's hint and offer
        // clips bob its target.
        PlayerDataChild& head = object.children[headTargetChild];
        head.componentClassIDs.push_back(kClassAnimation);
        PlayerDataScript headTouch = GameScript("HeadTouchHandler");
        headTouch.fields = {{"areaCollider", Reference((headTarget + "/BoxCollider").c_str())},
                            {"animation", Reference((headTarget + "/Animation").c_str())},
                            {"hintSound", Reference("asset:Step Sound B")}};
        head.scripts.push_back(headTouch);
        PlayerDataScript hold = GameScript("CharacterHoldHandler");
        hold.fields = {{"areaCollider", Reference((bodyArea + "/BoxCollider").c_str())}};
        object.children.back().scripts.push_back(hold);
    }
    // Two capes over the body, the cloth's options 0 and 1.
    std::vector<std::vector<PlayerDataField>> capes;
    for (int id = 0; id < 2; ++id)
    {
        const char* name = Keep(Named(customer, id == 0 ? "Cape A" : "Cape B"));
        PlayerDataChild cape{name, kHips, Vector3f(0, 0.32f, -0.1f), &BuildCubeMesh, Vector3f(0.36f, 0.22f, 0.04f)};
        if (!salon)
            cape.scripts = object.children[kBody].scripts;
        object.children.push_back(cape);
        capes.push_back({{"id", Number(PlayerDataValueKind::kInt, id)},
                         {"renderer", Reference((std::string(name) + "/MeshRenderer").c_str())}});
    }

    // Strand groups: the sides, the fringe (in front of the face), the beard.
    auto group = [&](int kind, float length, size_t first, size_t count, bool inFront) {
        std::vector<std::vector<PlayerDataField>> strands;
        for (size_t i = first; i < first + count; ++i)
            strands.push_back({{"inFront", Number(PlayerDataValueKind::kBool, inFront ? 1 : 0)},
                               {"strandObject", Reference(object.children[kFirstStrand + i].name)}});
        const ColorRGBA32 c = customer.hair;
        return std::vector<PlayerDataField>{{"kind", Number(PlayerDataValueKind::kInt, kind)},
                                            {"initialLength", Number(PlayerDataValueKind::kFloat, length)},
                                            {"colour", Floats(PlayerDataValueKind::kColor32, c.r, c.g, c.b, 255)},
                                            {"strands", RecordList(strands)}};
    };
    std::vector<std::vector<PlayerDataField>> groups = {
        group(0, customer.headLength, 0, SideStrands(), false),
        group(0, customer.fringeLength, SideStrands(), FringeStrands(), true),
    };
    if (customer.beardStrands > 0)
        groups.push_back(group(1, customer.beardLength, SideStrands() + FringeStrands(), size_t(customer.beardStrands), false));

    // Every root on one bone: the head, the beard's on the jaw.
    const std::string head = Named(customer, "Head") + "/Transform";
    const std::string jaw = Named(customer, "Jaw") + "/Transform";
    std::vector<std::string> bones;
    std::vector<float> weights;
    std::vector<float> offsets;
    for (size_t i = 0; i < places.size(); ++i)
    {
        const bool beard = i >= size_t(SideStrands() + FringeStrands());
        const Vector3f bone = HeadCentre() + (beard ? kJawPosition : Vector3f(0, 0, 0));
        for (const std::string& name : Repeated(beard ? jaw : head, 4))
            bones.push_back(name);
        weights.insert(weights.end(), {1, 0, 0, 0});
        const Vector3f offset = places[i].position - bone;
        for (int k = 0; k < 4; ++k)
            offsets.insert(offsets.end(), {offset.x, offset.y, offset.z});
    }
    PlayerDataValue weightValues;
    weightValues.kind = PlayerDataValueKind::kFloatArray;
    weightValues.keys = weights;
    PlayerDataValue offsetValues;
    offsetValues.kind = PlayerDataValueKind::kVector3Array;
    offsetValues.keys = offsets;

    const std::string self = object.name;
    PlayerDataScript mesh = GameScript("HairMesh");
    // The strands carry their colours; the material's stays white.
    mesh.fields = {{"skinnedRenderer", Reference((self + "/SkinnedMeshRenderer").c_str())}};
    object.scripts.push_back(mesh);

    PlayerDataScript hair = GameScript("HairDriver");
    hair.fields = {{"hairMesh", Reference((self + "/HairMesh").c_str())},
                   {"strandGroups", RecordList(groups)},
                   {"rootSkinning", Record({{"bones", References(bones)},
                                            {"weights", weightValues},
                                            {"offsets", offsetValues}})}};
    object.scripts.push_back(hair);

    std::vector<std::vector<PlayerDataField>> entries;
    for (const ClipMove& move : kMoves)
        entries.push_back({{"role", Number(PlayerDataValueKind::kInt, move.role)},
                           {"clip", Reference(("asset:" + Named(customer, move.suffix)).c_str())}});
    PlayerDataScript character = GameScript("SalonCharacter");
    character.fields = {
        {"animationOverrides", Reference(("asset:" + Named(customer, "Overrides")).c_str())},
        {"soundSet", Reference(("asset:" + Named(customer, "Sounds")).c_str())},
        {"model", Reference(object.name)},
        {"hair", Reference((self + "/HairDriver").c_str())},
        {"accessories", Record({{"defaultTarget", Reference((headTarget + "/AttachTarget").c_str())},
                                {"bodyCollider", Reference((bodyArea + "/BoxCollider").c_str())},
                                {"attachTargets", References({headTarget + "/AttachTarget", faceTarget + "/AttachTarget"})}})},
        {"cloth", Record({{"options", RecordList(capes)}})},
        {"animation", Record({{"lookTransform", Reference(head.c_str())},
                              {"followBoneA", Reference((Named(customer, "Eye L") + "/Transform").c_str())},
                              {"followBoneB", Reference((Named(customer, "Eye R") + "/Transform").c_str())},
                              {"followBoneC", Reference(head.c_str())},
                              {"followBoneD", Reference((Named(customer, "Neck") + "/Transform").c_str())},
                              {"counterBone", Reference((Named(customer, "Body") + "/Transform").c_str())},
                              {"clipEntries", RecordList(entries)}})},
    };
    // The default customer wears a look of its own.
    if (salon && &customer == &kCustomers[0])
        character.fields.push_back({"stylePreset", Reference("asset:Rosa Look")});
    object.scripts.push_back(character);
    return object;
}

PlayerDataGameObject StyleEntryObject(int id)
{
    PlayerDataGameObject entry;
    entry.name = Keep("Hair Style " + std::to_string(id));
    PlayerDataScript settings = GameScript("HairWidthSettings");
    settings.fields = {{"id", Number(PlayerDataValueKind::kInt, id)}};
    entry.scripts.push_back(settings);
    return entry;
}
} // namespace

PlayerDataResourcePrefab CustomerPreviewPrefab()
{
    PlayerDataResourcePrefab prefab;
    prefab.path = kCustomerPreviewPath;
    prefab.root = CustomerObject(kCustomers[0], false);
    // Live when copied; the loader gives it a character of its own and plays nothing.
    prefab.root.active = true;
    auto& classes = prefab.root.componentClassIDs;
    classes.erase(std::remove(classes.begin(), classes.end(), ClassID(kClassAnimation)), classes.end());
    auto& scripts = prefab.root.scripts;
    scripts.erase(std::remove_if(scripts.begin(), scripts.end(),
                                 [](const PlayerDataScript& script) { return script.className == "SalonCharacter"; }),
                  scripts.end());
    return prefab;
}

void MakeCustomerAssets(CustomerMaterialMaker makeMaterial, dynamic_array<Object*>& assets)
{
    ClearCustomerAssets();
    for (size_t c = 0; c < kCustomerCount; ++c)
    {
        const CustomerRecipe& customer = kCustomers[c];
        for (size_t m = 0; m < kMoveCount; ++m)
            if (AnimationClip* clip = MakeClip(customer, kMoves[m]))
            {
                assets.push_back(clip);
                s_Clips[c][m] = clip->GetInstanceID();
            }
        if (Object* skin = makeMaterial(Named(customer, "Skin").c_str(), customer.skin, assets))
            s_Skin[c] = skin->GetInstanceID();
        if (Object* shirt = makeMaterial(Named(customer, "Shirt").c_str(), customer.shirt, assets))
            s_Shirt[c] = shirt->GetInstanceID();
    }
    for (size_t m = 0; m < sizeof(kHeadMoves) / sizeof(kHeadMoves[0]); ++m)
        if (AnimationClip* clip = MakeHeadClip(kHeadMoves[m]))
        {
            assets.push_back(clip);
            s_HeadClips[m] = clip->GetInstanceID();
        }
    if (Object* eye = makeMaterial("Customer Eyes", ColorRGBAf(0.12f, 0.1f, 0.14f, 1), assets))
        s_Eye = eye->GetInstanceID();
    if (Object* mouth = makeMaterial("Customer Mouth", ColorRGBAf(0.75f, 0.3f, 0.32f, 1), assets))
        s_Mouth = mouth->GetInstanceID();
}

void ClearCustomerAssets()
{
    for (size_t c = 0; c < kCustomerCount; ++c)
    {
        for (InstanceID& clip : s_Clips[c])
            clip = 0;
        s_Skin[c] = s_Shirt[c] = 0;
    }
    for (InstanceID& clip : s_HeadClips)
        clip = 0;
    s_Eye = s_Mouth = 0;
}

void SetCustomerHairDensity(int density)
{
    s_HairDensity = density > 0 ? density : 1;
}

int CustomerHairDensity()
{
    return s_HairDensity;
}

void AddCustomerObjects(dynamic_array<PlayerDataGameObject>& objects, bool salon)
{
    PlayerDataGameObject anchor;
    anchor.name = kAnchorName;
    objects.push_back(anchor);

    std::vector<std::string> entries;
    for (int id = 0; id < kStyleModes; ++id)
    {
        objects.push_back(StyleEntryObject(id));
        entries.push_back(std::string(objects.back().name) + "/HairWidthSettings");
    }
    PlayerDataGameObject library;
    library.name = kStyleLibraryName;
    PlayerDataScript styles = GameScript("HairStyleLibrary");
    // The salon's cut pieces come from the hair settings' pool.
    styles.fields = {{"entries", References(entries)}, {"piecePoolSize", Number(PlayerDataValueKind::kInt, 0)}};
    library.scripts.push_back(styles);
    objects.push_back(library);

    for (const CustomerRecipe& customer : kCustomers)
        objects.push_back(CustomerObject(customer, salon));

    // The customer's hair steps on the worker pool.
    PlayerDataGameObject scheduler;
    scheduler.name = "Hair Update Scheduler";
    PlayerDataScript step = GameScript("HairUpdateScheduler");
    step.fields = {{"useWorkerThreads", Number(PlayerDataValueKind::kBool, 1)}};
    scheduler.scripts.push_back(step);
    objects.push_back(scheduler);
}

namespace
{
// The default customer's own look: every strand waved out to the side it
// hangs on, a clip on a strand at the right and a flower on the head.
const char kDefaultLook[] = "Rosa Look";
const char kDefaultLookAccessories[] = "Rosa Look Accessories";

void AddDefaultLook(const CustomerRecipe& customer, dynamic_array<PlayerDataScriptableAsset>& assets)
{
    // The states go by the character's strand order: by the roots' x (the
    // hair driver's sort; no strand is linked and this customer has no beard).
    const std::vector<StrandPlace> places = StrandPlaces(customer);
    std::vector<size_t> order(places.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a].position.x < places[b].position.x; });
    std::vector<std::vector<PlayerDataField>> states;
    for (size_t index : order)
    {
        const bool fringe = index >= size_t(SideStrands());
        const float length = fringe ? customer.fringeLength : customer.headLength;
        const float wave = fringe ? 0.0f : 0.06f;
        PlayerDataValue shape;
        shape.kind = PlayerDataValueKind::kVector2Array;
        shape.keys = {0, 0, wave * 0.5f, length * 0.25f, wave, length * 0.5f, wave * 0.4f, length * 0.75f};
        // The customer's own hair colour, root to tip.
        PlayerDataValue gradient;
        gradient.kind = PlayerDataValueKind::kGradient;
        const float r = customer.hair.r / 255.0f, g = customer.hair.g / 255.0f, b = customer.hair.b / 255.0f;
        gradient.keys = {r, g, b, 0, r, g, b, 1};
        gradient.alphaKeys = {1, 0, 1, 1};
        states.push_back({{"targetShape", shape},
                          {"colouring", Record({{"baseColour", Floats(PlayerDataValueKind::kColor32, customer.hair.r, customer.hair.g,
                                                                      customer.hair.b, 255)},
                                                {"gradient", gradient}})},
                          {"length", Number(PlayerDataValueKind::kFloat, length)}});
    }
    // Strand 12 hangs on the right; the flower sits up right on the head target.
    PlayerDataScriptableAsset set{kDefaultLookAccessories, GameScript("AccessorySet")};
    set.script.fields = {
        {"spawnAll", Number(PlayerDataValueKind::kBool, 1)},
        {"placements", RecordList({{{"accessoryAsset", Reference("Accessory Clip/HairAccessory")},
                                     {"strandId", Number(PlayerDataValueKind::kInt, 12)},
                                     {"anchorIndex", Number(PlayerDataValueKind::kInt, -1)},
                                     {"placementValues", Record({{"value4", Number(PlayerDataValueKind::kInt, 8)}})},
                                     {"scale", Number(PlayerDataValueKind::kFloat, 0.08)}},
                                    {{"accessoryAsset", Reference("Accessory Flower/HairAccessory")},
                                     {"strandId", Number(PlayerDataValueKind::kInt, -1)},
                                     {"anchorIndex", Number(PlayerDataValueKind::kInt, 0)},
                                     {"placementValues", Record({{"value1", Number(PlayerDataValueKind::kFloat, 0.3)},
                                                                 {"value2", Number(PlayerDataValueKind::kFloat, 0.45)},
                                                                 {"value3", Number(PlayerDataValueKind::kFloat, -0.5)},
                                                                 {"value5", Number(PlayerDataValueKind::kFloat, 20)}})},
                                     {"scale", Number(PlayerDataValueKind::kFloat, 0.3)}}})},
    };
    assets.push_back(set);
    PlayerDataScriptableAsset look{kDefaultLook, GameScript("HairStylePreset")};
    look.script.fields = {{"strandStates", RecordList(states)},
                          {"accessorySets", References({std::string("asset:") + kDefaultLookAccessories})},
                          {"chosenSet", Number(PlayerDataValueKind::kInt, 0)},
                          // Either swatch's cloth, chosen when the look is put on.
                          {"chosenCloth", Number(PlayerDataValueKind::kInt, -1)},
                          {"cloths", References({"Cloth Swatch Rose/ClothItem", "Cloth Swatch Mint/ClothItem"})},
                          {"displayColourA", Floats(PlayerDataValueKind::kColor32, 255, 120, 180, 255)},
                          {"displayColourB", Floats(PlayerDataValueKind::kColor32, 120, 200, 255, 255)}};
    assets.push_back(look);
}
} // namespace

dynamic_array<PlayerDataScriptableAsset> CustomerScriptAssets(bool salon)
{
    dynamic_array<PlayerDataScriptableAsset> assets;
    if (salon)
        AddDefaultLook(kCustomers[0], assets);
    int id = 1;
    for (const CustomerRecipe& customer : kCustomers)
    {
        PlayerDataScriptableAsset sounds{Keep(Named(customer, "Sounds")), GameScript("CharacterSoundSet")};
        sounds.script.fields = {
            {"roleSounds", RecordList({{{"role", Number(PlayerDataValueKind::kInt, 3)}, {"sound", Reference("asset:Step Sound C")}},
                                       {{"role", Number(PlayerDataValueKind::kInt, 6)}, {"sound", Reference("asset:Step Sound B")}},
                                       {{"role", Number(PlayerDataValueKind::kInt, 18)}, {"sound", Reference("asset:Step Sound A")}}})},
            {"entranceSteps", Reference("asset:Entrance Steps")},
        };
        assets.push_back(sounds);
        PlayerDataScriptableAsset overrides{Keep(Named(customer, "Overrides")), GameScript("AnimationOverrideSet")};
        overrides.script.fields = {
            {"id", Number(PlayerDataValueKind::kInt, id++)},
            {"overrides", RecordList({{{"role", Number(PlayerDataValueKind::kInt, 2)},
                                       {"clips", References({"asset:" + Named(customer, kOverrideGesture)})}}})},
        };
        assets.push_back(overrides);
    }
    return assets;
}

std::vector<PlayerDataField> CustomerControllerFields()
{
    return {{"customerModule", Record({{"defaultCharacter", Reference((std::string(kDefaultCustomer) + "/SalonCharacter").c_str())},
                                       {"anchor", Reference((std::string(kAnchorName) + "/Transform").c_str())}})},
            {"styleLibrary", Reference((std::string(kStyleLibraryName) + "/HairStyleLibrary").c_str())},
            {"shadingModule", Record({{"lightTransform", Reference("Salon Light/Transform")}})}};
}

void ConfigureCustomerComponent(Component& component, const char* name)
{
    if (std::strcmp(name, kAnchorName) == 0)
    {
        if (Transform* transform = ObjectCast<Transform>(&component))
            transform->SetLocalPosition(kAnchorPosition);
        return;
    }
    const bool root = std::strncmp(name, "Customer ", 9) == 0;
    const char* part = nullptr;
    const CustomerRecipe* customer = CustomerOf(root ? name + 9 : name, &part);
    if (customer == nullptr)
        return;
    const size_t c = size_t(customer - kCustomers);
    if (root)
    {
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            // The idle plays from the start, before any entrance.
            animation->SetPlayAutomatically(true);
            animation->SetClip(ObjectCast<AnimationClip>(FindObjectInMap(s_Clips[c][0])));
            for (InstanceID clip : s_Clips[c])
                animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(clip)));
        }
        return;
    }
    if (std::strcmp(part, "Head Target") == 0)
    {
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            animation->SetPlayAutomatically(false);
            for (InstanceID clip : s_HeadClips)
                animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(clip)));
        }
        return;
    }
    Renderer* renderer = ObjectCast<Renderer>(&component);
    if (renderer == nullptr)
        return;
    InstanceID material = 0;
    if (std::strcmp(part, "Body") == 0 || std::strncmp(part, "Cape", 4) == 0)
        material = s_Shirt[c];
    else if (std::strcmp(part, "Head Shape") == 0)
        material = s_Skin[c];
    else if (std::strncmp(part, "Eye", 3) == 0)
        material = s_Eye;
    else if (std::strcmp(part, "Jaw") == 0)
        material = s_Mouth;
    renderer->SetMaterialCount(1);
    renderer->SetMaterialInstanceIDAt(0, material);
}

Vector3f SalonCustomerPlace()
{
    return kAnchorPosition;
}

Vector3f SalonCustomerHeadCentre()
{
    return kAnchorPosition + Vector3f(0, 0, kModelDepth) + HeadCentre();
}
