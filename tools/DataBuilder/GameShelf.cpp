#include "tools/DataBuilder/GameShelf.h"

#include <cmath>
#include <cstring>
#include <set>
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
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/TrailRenderer.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Utilities/Hashes.h"
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/GameScenes.h"
#include "tools/DataBuilder/GameToolEffects.h"
#include "tools/DataBuilder/GameToolMeshes.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

// How the salon camera shows a tray: standing low in front of the customer,
// across the bottom of the view; its area covers the board and the holders.
// Where a holder shows on screen is given as a point of this place.
const Vector3f kTrayPosition(0, 0.93f, -6.0f);
const Vector3f kTrayAreaCentre(0, 0.07f, 0);
const Vector3f kTrayAreaSize(1.7f, 0.26f, 0.2f);
// The trays stand side by side in a corner of the world of their own, far
// beyond the salon camera's far plane, turned to face +z: the shelf camera
// on the rig sees them as the salon camera would see a tray at its place,
// and world x grows to the left of its view, so a flick to the right brings
// the tray on the left (the lower index). Tray 1 stands at the origin of
// that corner, tray 2 a spacing to its right on screen.
const Vector3f kShelfOrigin(100, 0.93f, 0);
const float kTraySpacing = 2.0f;
const int kTrayCount = 2;
const char* const kTrayNames[kTrayCount] = {"Shelf Tray 1", "Shelf Tray 2"};
const char kRigName[] = "Shelf Rig";
const char kShelfCameraName[] = "Shelf Camera";
// The shelf camera sees only the trays' corner and draws over the salon.
const float kShelfCameraFar = 5.0f;
const float kShelfCameraDepth = 1.0f;
// A holder is its tool's model standing on the board, touched anywhere in
// its box: the models stand on y 0 of the holder, the board's top.
const float kBoardTop = 0.03f;
const Vector3f kHolderAreaCentre(0, 0.075f, 0);
const Vector3f kHolderAreaSize(0.17f, 0.17f, 0.08f);

Vector3f TrayPosition(int tray)
{
    return kShelfOrigin - Vector3f(kTraySpacing * float(tray - 1), 0, 0);
}

// The salon camera's offset from the tray's place, turned half round about y.
Vector3f ShelfCameraOffset()
{
    const Vector3f offset = SalonCameraPosition() - kTrayPosition;
    return Vector3f(-offset.x, offset.y, -offset.z);
}

Vector3f ShelfCameraEuler()
{
    const Vector3f euler = SalonCameraEuler();
    return Vector3f(euler.x, euler.y + 180.0f, euler.z);
}

const int kCombId = 0;
const int kScissorsId = 1;
const int kDotToolId = 6;
const int kSprayToolId = 10;
const int kColourToolId = 11;
const int kGrowToolId = 19;
const int kPhotoToolId = 20;
const int kAccessoryTrayId = 30;

// What sits on the shelf: the holder, its tray (1 is shown first), its x
// along the tray (left to right on screen), its tool's model and the id it
// picks up. Tray 1 holds the shaping tools on the left and the colour, the
// camera and the accessories on the right; tray 2 the spray and the dots.
struct HolderRecipe
{
    const char* name;
    int tray;
    float x;
    const char* model;
    int toolId;
};
const HolderRecipe kHolders[] = {
    {"Comb Holder", 1, -0.665f, "Comb", kCombId},
    {"Scissors Holder", 1, -0.475f, "Scissors", kScissorsId},
    {"Grow Holder", 1, -0.285f, "Brush", kGrowToolId},
    {"Spray Holder", 2, -0.19f, "Spray Bottle", kSprayToolId},
    {"Dot Holder", 2, 0.19f, "Dot Wand", kDotToolId},
    {"Colour Holder", 1, 0.285f, "Dye Bottle", kColourToolId},
    {"Camera Station", 1, 0.475f, "Camera", kPhotoToolId},
    {"Accessory Holder", 1, 0.665f, "Tray", kAccessoryTrayId},
};
const size_t kHolderCount = sizeof(kHolders) / sizeof(kHolders[0]);
const size_t kStationHolder = 6;

// The styling tools with their models in the hand: how the model is held
// at the finger (degrees about z, the model's working point where the
// finger is plus an offset) and what its tool shows besides.
struct StylingToolRecipe
{
    const char* name;
    const char* className;
    int toolId;
    const char* model;
    float heldDegrees;
    Vector3f heldOffset;
    const char* particlesA; // plays while a touch is down, at the finger
    const char* particlesB; // one particle with each use sound
    // The base's sounds (sound definitions of the scene): repeated while in
    // use, or kept playing, and on selection.
    const char* useSound;
    const char* loopSound;
};
const StylingToolRecipe kStylingTools[] = {
    {"Comb", "CombTool", kCombId, "Comb", -15, Vector3f(0, 0, 0), nullptr, nullptr, "Step Sound A", nullptr},
    {"Scissors", "ScissorsTool", kScissorsId, "Scissors", 160, Vector3f(0, 0, 0), nullptr, "Snip Bits", "Step Sound C", nullptr},
    {"Grow Brush", "GrowTool", kGrowToolId, "Brush", -70, Vector3f(0, 0, 0), "Grow Sparkles", nullptr, nullptr, "Pump Sound"},
    // The bottle stands beside and below the finger, its nozzle aimed at it.
    {"Spray", "SprayTool", kSprayToolId, "Spray Bottle", 25, Vector3f(0.05f, -0.05f, 0), nullptr, nullptr, nullptr, "Pump Sound"},
    {"Dot Wand", "DotTool", kDotToolId, "Dot Wand", 200, Vector3f(0, 0, 0), nullptr, nullptr, "Step Sound A", nullptr},
    // The colour tool's sounds come with its mode.
    {"Colour Tool", "ColorTool", kColourToolId, "Dye Bottle", 205, Vector3f(0, 0, 0), nullptr, nullptr, nullptr, nullptr},
};
const char kSelectSound[] = "asset:Step Sound B";
const char kStartSound[] = "asset:Step Sound B";
const char kEndSound[] = "asset:Step Sound D";
const char kHeldSuffix[] = " Held";
const char kHeldModelSuffix[] = " Held Model";
const char kTrailName[] = "Tool Trail";
const char kTrailMaterialName[] = "Tool Trail";
const char kParticleMaterialName[] = "Tool Particles";
const char kParticleTextureName[] = "Tool Particle Dot";
const char kDotSettingsName[] = "Dot Kind";
const char kDotMaterialName[] = "Dot Sprites";
const char kDotAtlasName[] = "Dot Atlas";
// The tools' trails, particles and held models move on this plane, between
// the camera and the customer, in front of the hair and behind the shelf.
const float kEffectsPlaneZ = -5.6f;

const char kBoardName[] = "Shelf Board";
const ColorRGBAf kBoardColour(0.85f, 0.68f, 0.5f, 1);
const char kPhotoCameraName[] = "Photo Camera";
// In front of the customer's head (about (0, 1.47, -4.9) once seated), level with it.
const Vector3f kPhotoCameraPosition(0, 1.47f, -6.2f);
const float kPhotoFieldOfView = 32.0f;

// The accessory tray stands left of the customer at its shoulder: a board
// with a slot for each template (the clip, the bow, the flower) top down.
const char kAccessoryTrayName[] = "Accessory Tray";
const char kAccessoryBoardName[] = "Accessory Tray Board";
const ColorRGBAf kAccessoryBoardColour(0.95f, 0.92f, 0.85f, 1);
const Vector3f kAccessoryTrayPosition(-0.85f, 1.3f, -5.3f);
struct TraySlot
{
    const char* slot;
    const char* accessory;
    float y;
};
const TraySlot kTraySlots[] = {
    {"Tray Slot Clip", "Accessory Clip/HairAccessory", 0.15f},
    {"Tray Slot Bow", "Accessory Bow/HairAccessory", 0},
    {"Tray Slot Flower", "Accessory Flower/HairAccessory", -0.15f},
};

InstanceID s_BoardMaterial = 0;
InstanceID s_AccessoryBoardMaterial = 0;
// The models' part materials, model by model in kToolModels order.
InstanceID s_ModelMaterials[16][kToolMeshMaxParts] = {};
InstanceID s_TrailMaterial = 0;
InstanceID s_ParticleMaterial = 0;
InstanceID s_StationController = 0;
InstanceID s_FlashMaterial = 0;
InstanceID s_PrintMaterial = 0;
InstanceID s_PrintClip = 0;
InstanceID s_FrameBorderMaterial = 0;
InstanceID s_FrameBackingMaterial = 0;
InstanceID s_PrintCardMaterial = 0;

// The station's holder keeps its touch area still; its animator moves the
// camera model on it and the flash burst in front of the model's flash.
const char kStationModelName[] = "Camera Model";
const char kFlashBurstName[] = "Camera Flash Burst";
const char kFlashRayNames[2][24] = {"Camera Flash Ray A", "Camera Flash Ray B"};
const char kFlashMaterialName[] = "Camera Flash Glow";
const ColorRGBAf kFlashColour(1, 0.97f, 0.72f, 1);
const Vector3f kFlashBurstPosition(0.042f, 0.066f, -0.05f);

// A pose of the camera model: lifted off the board, its width (x and z) and
// height scale, and the flash burst's size; rest is (0, 1, 1, 0).
struct StationPose
{
    float time;
    float lift;
    float width;
    float height;
    float flash;
};

// The station's states and the clip each plays: pressed squashes the camera,
// released springs it back; the opening pops it up, bigger, and arms the
// shot half a second in, then it pulses while it waits; the shot flashes,
// captures and prints at 0.1 s and settles the camera back on the board,
// ending photo mode at 1.1 s.
struct StationEvent
{
    float time;
    const char* function;
};
struct StationClip
{
    const char* state;
    const char* clip;
    float length;
    std::vector<StationEvent> events;
    std::vector<StationPose> poses;
    bool loop;
    int next; // the state it goes on to at its end (-1: none; 0 is "Idle")
};
const StationPose kPressedPose{0, 0, 1.12f, 0.8f, 0};
const StationPose kRaisedPose{0, 0.08f, 1.4f, 1.4f, 0};
StationPose At(float time, const StationPose& pose)
{
    StationPose timed = pose;
    timed.time = time;
    return timed;
}
const StationClip kStationClips[] = {
    {"Pressed", "Station Pressed", 0.2f, {}, {{0, 0, 1, 1, 0}, {0.08f, 0, 1.18f, 0.75f, 0}, At(0.2f, kPressedPose)}, false, -1},
    {"Released", "Station Released", 0.3f, {}, {At(0, kPressedPose), {0.12f, 0, 0.95f, 1.12f, 0}, {0.3f, 0, 1, 1, 0}}, false, 0},
    {"Open",
     "Station Open",
     0.6f,
     {{0.5f, "ArmShot"}},
     {At(0, kPressedPose), {0.15f, 0.1f, 1.3f, 1.6f, 0}, {0.35f, 0.07f, 1.45f, 1.35f, 0}, At(0.6f, kRaisedPose)},
     false,
     5},
    {"Shoot",
     "Station Shoot",
     1.2f,
     {{0.1f, "CapturePhoto"}, {0.1f, "PlayPrint"}, {1.1f, "ExitPhotoMode"}},
     {At(0, kRaisedPose), {0.04f, 0.07f, 1.5f, 1.25f, 0.11f}, {0.12f, 0.08f, 1.42f, 1.42f, 0.12f}, At(0.3f, kRaisedPose),
      At(0.8f, kRaisedPose), {1.1f, 0, 1, 1, 0}, {1.2f, 0, 1, 1, 0}},
     false,
     0},
    {"Ready", "Station Ready", 0.8f, {}, {At(0, kRaisedPose), {0.4f, 0.08f, 1.48f, 1.48f, 0}, At(0.8f, kRaisedPose)}, true, -1},
};
const size_t kStationClipCount = sizeof(kStationClips) / sizeof(kStationClips[0]);

std::vector<kinetra::ClipBuilderKey> PoseKeys(const StationClip& recipe, float StationPose::*value)
{
    // Flat at every key: each move eases out of one pose into the next.
    std::vector<kinetra::ClipBuilderKey> keys;
    for (const StationPose& pose : recipe.poses)
        keys.push_back({pose.time, pose.*value, 0, 0});
    return keys;
}

// A transform's generic binding attributes.
const uint32_t kPositionAttribute = 1;
const uint32_t kScaleAttribute = 3;

GenericBinding TransformBinding(const char* path, uint32_t attribute)
{
    GenericBinding binding;
    binding.path = CRC32Done(CRC32Feed(CRC32Begin(), path, std::strlen(path)));
    binding.classID = kClassTransform;
    binding.attribute = attribute;
    return binding;
}

AnimationClip* MakeStationClip(const StationClip& recipe)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(recipe.clip);
    // The model's position (x and z stay), its scale, then the burst's scale.
    kinetra::ClipBuilder builder;
    const std::vector<kinetra::ClipBuilderKey> still = {{0, 0, 0, 0}, {recipe.length, 0, 0, 0}};
    builder.AddStreamedCurve(still);
    builder.AddStreamedCurve(PoseKeys(recipe, &StationPose::lift));
    builder.AddStreamedCurve(still);
    builder.AddStreamedCurve(PoseKeys(recipe, &StationPose::width));
    builder.AddStreamedCurve(PoseKeys(recipe, &StationPose::height));
    builder.AddStreamedCurve(PoseKeys(recipe, &StationPose::width));
    for (int axis = 0; axis < 3; ++axis)
        builder.AddStreamedCurve(PoseKeys(recipe, &StationPose::flash));
    builder.SetTimeRange(0.0f, recipe.length);
    kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(4096);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = recipe.loop;
    const std::string burst = std::string(kStationModelName) + "/" + kFlashBurstName;
    auto& bindings = clip->GetBindingConstant().genericBindings;
    bindings.clear();
    bindings.push_back(TransformBinding(kStationModelName, kPositionAttribute));
    bindings.push_back(TransformBinding(kStationModelName, kScaleAttribute));
    bindings.push_back(TransformBinding(burst.c_str(), kScaleAttribute));
    for (const StationEvent& event : recipe.events)
    {
        AnimationEvent fired;
        fired.time = event.time;
        fired.functionName = event.function;
        clip->GetEvents().push_back(fired);
    }
    clip->SetSampleRate(30.0f);
    clip->ClearCachedRange();
    return clip;
}

// The print: the station's legacy clip (CameraStation's print clip name)
// lifts it out of the raised camera, brings it up big in front of the view
// for a second, then carries it past the customer into the frame on the back
// wall, where it stays (played once, its last pose held). The frame hangs
// left of the window, outside the photo camera's view.
const char kPrintName[] = "Photo Print";
const char kPrintClipName[] = "Print";
const char kPrintMaterialName[] = "Photo Print";
const char kPrintBlankName[] = "Photo Print Blank";
const char kFrameName[] = "Photo Frame";
const char kFrameBorderName[] = "Photo Frame Border";
const char kFrameBackingName[] = "Photo Frame Backing";
const ColorRGBAf kFrameBorderColour(0.93f, 0.74f, 0.32f, 1);
const ColorRGBAf kFrameBackingColour(0.99f, 0.97f, 0.92f, 1);
const Vector3f kFramePosition(-4.5f, 2.9f, 5.96f);
const float kFrameSide = 1.75f;
const float kFrameBackingSide = 1.55f;
const float kPrintFramedSide = 1.45f;
// The print's white card around the picture (a child: it grows with the print).
const char kPrintCardName[] = "Photo Print Card";
const char kPrintCardMaterialName[] = "Photo Print Card";
const ColorRGBAf kPrintCardColour(1, 1, 0.98f, 1);
const float kPrintCardSide = 1.1f;

struct PrintKey
{
    float time;
    Vector3f position;
    float side;
};

std::vector<PrintKey> PrintKeys()
{
    const Vector3f station = kTrayPosition + Vector3f(kHolders[kStationHolder].x, kBoardTop, -0.02f);
    return {{0, station + Vector3f(0, 0.16f, -0.04f), 0.02f},
            {0.3f, station + Vector3f(-0.03f, 0.36f, -0.08f), 0.16f},
            // 0.7 in front of the salon camera, about its line of sight: nearly half the view high.
            {0.7f, Vector3f(0, 1.6f, -6.3f), 0.38f},
            {1.7f, Vector3f(0, 1.6f, -6.3f), 0.38f},
            // Left of the hair and just in front of it, on the way to the wall.
            {2.1f, Vector3f(-1.1f, 2.1f, -4.6f), 0.5f},
            {2.8f, kFramePosition + Vector3f(0, 0, -0.03f), kPrintFramedSide},
            // Held still to the end: a clip played once leaves its last sampled
            // frame, which falls short of its end.
            {3.0f, kFramePosition + Vector3f(0, 0, -0.03f), kPrintFramedSide}};
}

AnimationClip* MakePrintClip()
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(kPrintClipName);
    clip->SetLegacy(true);
    clip->SetWrapMode(1); // once
    clip->SetSampleRate(30.0f);
    const std::vector<PrintKey> keys = PrintKeys();
    Vector3Curve position, scale;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        KeyframeVector3 at(keys[i].time, keys[i].position);
        // Through the key beside the head without stopping; still at the others.
        if (i == 4)
            at.inSlope = at.outSlope = (keys[i + 1].position - keys[i - 1].position) / (keys[i + 1].time - keys[i - 1].time);
        position.curve.m_Curve.push_back(at);
        scale.curve.m_Curve.push_back(KeyframeVector3(keys[i].time, Vector3f(keys[i].side, keys[i].side, 1)));
    }
    clip->GetPositionCurves().push_back(position);
    clip->GetScaleCurves().push_back(scale);
    clip->SetBounds(AABB(Vector3f(-2, 2, 0), Vector3f(3, 1.5f, 6.5f)));
    clip->ClearCachedRange();
    return clip;
}

// "Idle" first, then a state per clip. Idle plays nothing, so the model
// takes its stored pose there (the animator writes the defaults back).
void BuildStationController(AnimatorController& controller, const dynamic_array<AnimationClip*>& clips)
{
    using namespace kinetra;
    ControllerDescription d;
    d.layers = {LayerDescription{}};
    StateMachineDescription machine;
    machine.name = "Base Layer";
    StateDescription idle;
    idle.name = "Idle";
    machine.states.push_back(idle);
    for (size_t i = 0; i < kStationClipCount; ++i)
    {
        StateDescription state;
        state.name = kStationClips[i].state;
        BlendNodeDescription motion;
        motion.clip = uint32_t(i);
        state.blendTrees = {{motion}};
        state.loop = kStationClips[i].loop;
        if (kStationClips[i].next >= 0)
        {
            TransitionDescription next;
            next.destination = uint32_t(kStationClips[i].next);
            next.exitTime = 1.0f;
            next.hasExitTime = true;
            state.transitions = {next};
        }
        machine.states.push_back(state);
    }
    d.stateMachines = {machine};
    controller.SetName("Camera Station");
    controller.SetControllerConstant(BuildControllerConstant(d, controller.GetAllocator()), 0);
    controller.GetAnimationClips().clear();
    for (AnimationClip* clip : clips)
        controller.GetAnimationClips().push_back(PPtr<AnimationClip>(clip));
}

size_t ModelIndex(const ToolModel* model)
{
    return model != nullptr ? size_t(model - kToolModels) : kToolModelCount;
}

// The model a holder or held model shows, by the object's name.
const ToolModel* ModelOf(const char* name)
{
    for (const HolderRecipe& holder : kHolders)
        if (std::strcmp(holder.name, name) == 0)
            return FindToolModel(holder.model);
    for (const StylingToolRecipe& tool : kStylingTools)
        if (std::string(tool.name) + kHeldModelSuffix == name)
            return FindToolModel(tool.model);
    if (std::strcmp(name, kStationModelName) == 0)
        return FindToolModel(kHolders[kStationHolder].model);
    return nullptr;
}

// The station's model is a child of its holder (its animator moves it).
PlayerDataChild Holder(const HolderRecipe& recipe)
{
    const ToolModel* model = recipe.toolId == kPhotoToolId ? nullptr : FindToolModel(recipe.model);
    PlayerDataChild child{recipe.name, -1, Vector3f(recipe.x, kBoardTop, -0.02f), model != nullptr ? model->build : nullptr};
    child.componentClassIDs.push_back(kClassBoxCollider);
    return child;
}

std::vector<PlayerDataField> PartFields(const char* holder, int toolId)
{
    // A touch on a tool picks it up and never drags the shelf.
    return {{"partId", Number(PlayerDataValueKind::kInt, toolId)},
            {"m_Collider", Reference((std::string(holder) + "/BoxCollider").c_str())},
            {"marksShelfDrag", Number(PlayerDataValueKind::kBool, 1)}};
}

PlayerDataGameObject Tool(const char* name, const char* className, int toolId, std::vector<PlayerDataField> more = {})
{
    PlayerDataGameObject tool;
    tool.name = name;
    PlayerDataScript script = GameScript(className);
    script.fields = {{"toolId", Number(PlayerDataValueKind::kInt, toolId)}};
    for (PlayerDataField& field : more)
        script.fields.push_back(std::move(field));
    tool.scripts.push_back(script);
    return tool;
}

// The held model's root stands at the finger; its child turns the model so
// its working point comes to the finger (plus the recipe's offset).
PlayerDataGameObject HeldModel(const StylingToolRecipe& recipe)
{
    const ToolModel* model = FindToolModel(recipe.model);
    const float a = recipe.heldDegrees * 3.14159265f / 180.0f;
    const Vector3f tip = model != nullptr ? model->tip : Vector3f(0, 0, 0);
    const Vector3f turned(tip.x * std::cos(a) - tip.y * std::sin(a), tip.x * std::sin(a) + tip.y * std::cos(a), tip.z);
    PlayerDataGameObject held;
    held.name = nullptr;
    held.active = false;
    held.children.push_back({nullptr, -1, recipe.heldOffset - turned, model != nullptr ? model->build : nullptr,
                             Vector3f(1, 1, 1), Vector3f(0, 0, recipe.heldDegrees)});
    return held;
}

std::string HeldName(const StylingToolRecipe& recipe) { return std::string(recipe.name) + kHeldSuffix; }
std::string HeldModelName(const StylingToolRecipe& recipe) { return std::string(recipe.name) + kHeldModelSuffix; }

// The names of the recipe objects made here: a set's texts stay where they
// are for as long as the recipes that point at them.
const char* KeepShelfName(const std::string& name)
{
    static std::set<std::string> s_Names;
    return s_Names.insert(name).first->c_str();
}

PlayerDataGameObject ParticleTemplate(const char* name)
{
    PlayerDataGameObject particles;
    particles.name = name;
    particles.active = false;
    particles.componentClassIDs.push_back(kClassParticleSystem);
    particles.componentClassIDs.push_back(kClassParticleSystemRenderer);
    return particles;
}

// A pair of scale curves (x and y) through the given (time, value) keys.
PlayerDataValue ScaleCurves(std::vector<float> keys)
{
    return Record({{"curveX", Curve(keys)}, {"curveY", Curve(keys)}});
}

void SetMaterials(Renderer& renderer, const InstanceID* materials, size_t count)
{
    renderer.SetMaterialCount(int(count));
    for (size_t i = 0; i < count; ++i)
        renderer.SetMaterialInstanceIDAt(int(i), materials[i]);
}
} // namespace

Vector3f SalonAccessoryTraySlot(int index)
{
    return kAccessoryTrayPosition + Vector3f(0, kTraySlots[index].y, 0);
}

SalonShelfLayout SalonShelfPoints()
{
    auto at = [](size_t i) { return kTrayPosition + Vector3f(kHolders[i].x, kBoardTop, -0.02f) + kHolderAreaCentre; };
    return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
}

void MakeShelfAssets(const ShelfAssetMakers& makers, dynamic_array<Object*>& assets)
{
    ClearShelfAssets();
    if (Object* board = makers.colour(kBoardName, kBoardColour, assets))
        s_BoardMaterial = board->GetInstanceID();
    if (Object* board = makers.colour(kAccessoryBoardName, kAccessoryBoardColour, assets))
        s_AccessoryBoardMaterial = board->GetInstanceID();
    for (size_t m = 0; m < kToolModelCount && m < sizeof(s_ModelMaterials) / sizeof(s_ModelMaterials[0]); ++m)
        for (size_t part = 0; part < kToolModels[m].partCount; ++part)
            if (Object* material = makers.colour(kToolModels[m].partNames[part], kToolModels[m].partColours[part], assets))
                s_ModelMaterials[m][part] = material->GetInstanceID();
    if (Object* trail = makers.ribbon(kTrailMaterialName, ColorRGBAf(1, 1, 1, 1), assets))
        s_TrailMaterial = trail->GetInstanceID();
    if (Texture2D* dot = makers.texture(kParticleTextureName, 16, SoftDotPixels(16), assets))
        if (Object* particles = makers.sprite(kParticleMaterialName, dot, assets))
            s_ParticleMaterial = particles->GetInstanceID();
    if (Texture2D* atlas = makers.texture(kDotAtlasName, 64, DotAtlasPixels(64), assets))
        makers.sprite(kDotMaterialName, atlas, assets);
    if (Object* flash = makers.colour(kFlashMaterialName, kFlashColour, assets))
        s_FlashMaterial = flash->GetInstanceID();
    if (Object* border = makers.colour(kFrameBorderName, kFrameBorderColour, assets))
        s_FrameBorderMaterial = border->GetInstanceID();
    if (Object* backing = makers.colour(kFrameBackingName, kFrameBackingColour, assets))
        s_FrameBackingMaterial = backing->GetInstanceID();
    if (Object* card = makers.colour(kPrintCardMaterialName, kPrintCardColour, assets))
        s_PrintCardMaterial = card->GetInstanceID();
    // The print shows the photo once the station has taken one; blank paper until then.
    const dynamic_array<ColorRGBA32> paper(16, ColorRGBAfToColorRGBA32(kFrameBackingColour));
    if (Texture2D* blank = makers.texture(kPrintBlankName, 4, paper, assets))
        if (Object* print = makers.sprite(kPrintMaterialName, blank, assets))
            s_PrintMaterial = print->GetInstanceID();
    if (AnimationClip* print = MakePrintClip())
    {
        assets.push_back(print);
        s_PrintClip = print->GetInstanceID();
    }
    dynamic_array<AnimationClip*> clips;
    for (const StationClip& recipe : kStationClips)
        if (AnimationClip* clip = MakeStationClip(recipe))
        {
            clips.push_back(clip);
            assets.push_back(clip);
        }
    if (clips.size() != kStationClipCount)
        return;
    auto* controller =
        ObjectCast<AnimatorController>(ProduceObject(kClassAnimatorController, 0, kMemBaseObject, kCreateObjectDefault));
    if (controller == nullptr)
        return;
    BuildStationController(*controller, clips);
    assets.push_back(controller);
    s_StationController = controller->GetInstanceID();
}

void ClearShelfAssets()
{
    s_BoardMaterial = 0;
    s_AccessoryBoardMaterial = 0;
    for (auto& model : s_ModelMaterials)
        for (InstanceID& material : model)
            material = 0;
    s_TrailMaterial = 0;
    s_ParticleMaterial = 0;
    s_StationController = 0;
    s_FlashMaterial = 0;
    s_PrintMaterial = 0;
    s_PrintClip = 0;
    s_FrameBorderMaterial = 0;
    s_FrameBackingMaterial = 0;
    s_PrintCardMaterial = 0;
}

PlayerDataGameObject ShelfRigObject()
{
    // The shelf's root starts at tray 1 and carries the shelf camera, posed
    // towards it as the salon camera is towards the tray's place, turned
    // about y with the trays.
    PlayerDataGameObject rig;
    rig.name = kRigName;
    PlayerDataChild lens{kShelfCameraName, -1, ShelfCameraOffset(), nullptr, Vector3f(1, 1, 1), ShelfCameraEuler()};
    lens.componentClassIDs.push_back(kClassCamera);
    rig.children.push_back(lens);
    return rig;
}

void AddShelfObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    // The templates first: the tools copy them when the rack starts.
    PlayerDataGameObject trail;
    trail.name = kTrailName;
    trail.active = false;
    trail.componentClassIDs.push_back(kClassTrailRenderer);
    objects.push_back(trail);
    for (size_t i = 0; i < kToolParticleCount; ++i)
        objects.push_back(ParticleTemplate(kToolParticleNames[i]));
    for (const StylingToolRecipe& recipe : kStylingTools)
    {
        PlayerDataGameObject held = HeldModel(recipe);
        held.name = KeepShelfName(HeldName(recipe));
        held.children[0].name = KeepShelfName(HeldModelName(recipe));
        objects.push_back(held);
    }

    // The dot wand's dots: small round sprites that pop up, pulse and fall.
    PlayerDataGameObject dotKind;
    dotKind.name = kDotSettingsName;
    PlayerDataScript dotSettings = GameScript("HairDotSettings");
    dotSettings.fields = {{"size", Number(PlayerDataValueKind::kFloat, 0.08)},
                          {"kind", Number(PlayerDataValueKind::kInt, 4)},
                          {"tileCount", Number(PlayerDataValueKind::kInt, 16)},
                          {"firstTile", Number(PlayerDataValueKind::kInt, 0)},
                          {"variantCount", Number(PlayerDataValueKind::kInt, 4)},
                          {"appearCurves", ScaleCurves({0, 0, 0.12f, 1.3f, 0.25f, 1})},
                          {"pulseCurves", ScaleCurves({0, 1, 0.1f, 1.4f, 0.3f, 1})},
                          {"fallCurves", ScaleCurves({0, 1, 0.6f, 0})}};
    dotKind.scripts.push_back(dotSettings);
    objects.push_back(dotKind);

    PlayerDataValue modes = RecordList({{{"m_Id", Number(PlayerDataValueKind::kInt, 0)},
                                         {"m_BrushSize", Number(PlayerDataValueKind::kFloat, 1)},
                                         {"m_SelectSound", Reference(kSelectSound)},
                                         {"m_UseSound", Reference("asset:Pump Sound")},
                                         {"m_BeginSound", Reference(kStartSound)},
                                         {"m_EndSound", Reference(kEndSound)},
                                         {"m_ParticlePrefab", Reference("Colour Spray")}}});
    for (const StylingToolRecipe& recipe : kStylingTools)
    {
        std::vector<PlayerDataField> fields = {{"trailPrefab", Reference(kTrailName)},
                                               {"heldPrefab", Reference(HeldName(recipe).c_str())}};
        if (recipe.particlesA != nullptr)
            fields.push_back({"particlePrefabA", Reference(recipe.particlesA)});
        if (recipe.particlesB != nullptr)
            fields.push_back({"particlePrefabB", Reference(recipe.particlesB)});
        if (recipe.useSound != nullptr)
            fields.push_back({"useSound", Reference((std::string("asset:") + recipe.useSound).c_str())});
        if (recipe.loopSound != nullptr)
            fields.push_back({"loopSound", Reference((std::string("asset:") + recipe.loopSound).c_str())});
        if (recipe.toolId != kColourToolId)
            fields.push_back({"selectSound", Reference(kSelectSound)});
        if (recipe.toolId == kColourToolId)
            fields.push_back({"m_Modes", modes});
        if (recipe.toolId == kSprayToolId)
        {
            fields.push_back({"nozzlePrefabA", Reference("Spray Mist")});
            fields.push_back({"nozzlePrefabB", Reference("Spray Mist")});
            fields.push_back({"startSound", Reference(kStartSound)});
            fields.push_back({"endSound", Reference(kEndSound)});
        }
        if (recipe.toolId == kDotToolId)
        {
            fields.push_back({"m_DotSettings", Reference((std::string(kDotSettingsName) + "/HairDotSettings").c_str())});
            fields.push_back({"m_PlaceSound", Reference(kStartSound)});
            fields.push_back({"m_EndSound", Reference(kEndSound)});
        }
        // The grow brush lengthens the beard too.
        if (recipe.toolId == kGrowToolId)
            fields.push_back({"kindMask", Number(PlayerDataValueKind::kInt, 3)});
        objects.push_back(Tool(recipe.name, recipe.className, recipe.toolId, std::move(fields)));
    }
    objects.push_back(Tool("Photo Tool", "PhotoTool", kPhotoToolId));

    std::vector<std::string> accessories, slots;
    for (const TraySlot& slot : kTraySlots)
    {
        accessories.push_back(slot.accessory);
        slots.push_back(std::string(slot.slot) + "/Transform");
    }
    PlayerDataGameObject accessoryTray =
        Tool(kAccessoryTrayName, "AccessoryTrayTool", kAccessoryTrayId,
             {{"accessories", References(accessories)}, {"slots", References(slots)}});
    // The board just behind the slots, the copies a little in front of it.
    accessoryTray.children.push_back({kAccessoryBoardName, -1, Vector3f(0, 0, 0.03f), &BuildCubeMesh, Vector3f(0.2f, 0.5f, 0.02f)});
    for (const TraySlot& slot : kTraySlots)
        accessoryTray.children.push_back({slot.slot, -1, Vector3f(0, slot.y, 0)});
    objects.push_back(accessoryTray);

    PlayerDataGameObject lens;
    lens.name = kPhotoCameraName;
    lens.componentClassIDs.push_back(kClassCamera);
    objects.push_back(lens);

    // A tray's holders are its children, so it finds them when it wakes.
    for (int trayId = 1; trayId <= kTrayCount; ++trayId)
    {
        const char* trayName = kTrayNames[trayId - 1];
        PlayerDataGameObject tray;
        tray.name = trayName;
        tray.componentClassIDs.push_back(kClassBoxCollider);
        PlayerDataScript handler = GameScript("QXTouchHandler");
        handler.fields = {{"handlerId", Number(PlayerDataValueKind::kInt, trayId)},
                          {"areaCollider", Reference((std::string(trayName) + "/BoxCollider").c_str())}};
        tray.scripts.push_back(handler);
        tray.children.push_back({kBoardName, -1, Vector3f(0, 0, 0.02f), &BuildCubeMesh, Vector3f(1.62f, 0.06f, 0.12f)});
        int station = -1;
        for (size_t i = 0; i < kHolderCount; ++i)
        {
            const HolderRecipe& recipe = kHolders[i];
            if (recipe.tray != trayId)
                continue;
            PlayerDataChild holder = Holder(recipe);
            PlayerDataScript part = GameScript(recipe.toolId == kColourToolId  ? "ColorModeButton"
                                               : recipe.toolId == kPhotoToolId ? "CameraStation"
                                                                               : "TouchPart");
            part.fields = PartFields(recipe.name, recipe.toolId);
            if (recipe.toolId == kColourToolId)
                part.fields.push_back({"m_ModeId", Number(PlayerDataValueKind::kInt, 0)});
            if (recipe.toolId == kPhotoToolId)
            {
                holder.componentClassIDs.push_back(kClassAnimator);
                part.fields.push_back({"m_Camera", Reference((std::string(kPhotoCameraName) + "/Camera").c_str())});
                part.fields.push_back({"m_DisplayMaterial", Reference((std::string("asset:") + kPrintMaterialName).c_str())});
                part.fields.push_back({"m_Animation", Reference((std::string(kPrintName) + "/Animation").c_str())});
                station = int(tray.children.size());
            }
            holder.scripts.push_back(part);
            tray.children.push_back(holder);
        }
        // Under the station's holder: its model, and in front of the model's
        // flash the burst, two crossed squares (stored at size 0: unseen).
        if (station >= 0)
        {
            tray.children.push_back({kStationModelName, station, Vector3f(0, 0, 0), FindToolModel(kHolders[kStationHolder].model)->build});
            const int model = int(tray.children.size()) - 1;
            tray.children.push_back({kFlashBurstName, model, kFlashBurstPosition, nullptr, Vector3f(0, 0, 0)});
            const int burst = int(tray.children.size()) - 1;
            for (int ray = 0; ray < 2; ++ray)
                tray.children.push_back({kFlashRayNames[ray], burst, Vector3f(0, 0, 0), &BuildQuadMesh, Vector3f(1, 1, 1),
                                         Vector3f(0, 180, 45.0f * float(ray))});
        }
        objects.push_back(tray);
    }

    // The print waits in the station's camera at size 0 until its clip plays.
    PlayerDataGameObject print;
    print.name = kPrintName;
    print.componentClassIDs.push_back(kClassMeshFilter);
    print.componentClassIDs.push_back(kClassMeshRenderer);
    print.componentClassIDs.push_back(kClassAnimation);
    print.buildMesh = &BuildPhotoPrintMesh;
    print.children.push_back({kPrintCardName, -1, Vector3f(0, 0, 0.01f), &BuildCubeMesh, Vector3f(kPrintCardSide, kPrintCardSide, 0.005f)});
    objects.push_back(print);

    PlayerDataGameObject frame;
    frame.name = kFrameName;
    frame.children.push_back({kFrameBorderName, -1, Vector3f(0, 0, 0.01f), &BuildCubeMesh, Vector3f(kFrameSide, kFrameSide, 0.02f)});
    frame.children.push_back(
        {kFrameBackingName, -1, Vector3f(0, 0, -0.005f), &BuildCubeMesh, Vector3f(kFrameBackingSide, kFrameBackingSide, 0.01f)});
    objects.push_back(frame);
}

std::vector<PlayerDataField> SalonToolFields()
{
    std::vector<std::string> tools;
    for (const StylingToolRecipe& recipe : kStylingTools)
        tools.push_back(std::string(recipe.name) + "/" + recipe.className);
    tools.push_back("Photo Tool/PhotoTool");
    tools.push_back(std::string(kAccessoryTrayName) + "/AccessoryTrayTool");
    std::vector<std::string> trays;
    for (const char* tray : kTrayNames)
        trays.push_back(std::string(tray) + "/QXTouchHandler");
    // The dots sit just behind the customer's own place: in front of its
    // head and hair (the model stands behind that place), behind its accessories.
    const float dotDepth = SalonCustomerPlace().z + 0.05f;
    return {{"toolRack", Record({{"m_Tools", References(tools)}})},
            {"toolShelf", Record({{"trays", References(trays)},
                                  {"open", Number(PlayerDataValueKind::kBool, 1)},
                                  {"scroller", Record({{"shelfRoot", Reference((std::string(kRigName) + "/Transform").c_str())},
                                                       {"shelfCamera", Reference((std::string(kShelfCameraName) + "/Camera").c_str())}})}})},
            {"effects", Record({{"effectsCamera", Reference("Salon Camera/Camera")},
                                {"planeZ", Number(PlayerDataValueKind::kFloat, kEffectsPlaneZ)},
                                {"effectsRoot", Reference("Game Controller/Transform")}})},
            {"dotMaterial", Reference((std::string("asset:") + kDotMaterialName).c_str())},
            {"dotDepth", Number(PlayerDataValueKind::kFloat, dotDepth)}};
}

void ConfigureShelfComponent(Component& component, const char* name)
{
    Transform* transform = ObjectCast<Transform>(&component);
    if (std::strcmp(name, kRigName) == 0 && transform != nullptr)
        transform->SetLocalPosition(TrayPosition(1));
    for (int tray = 1; tray <= kTrayCount; ++tray)
        if (std::strcmp(name, kTrayNames[tray - 1]) == 0)
        {
            if (transform != nullptr)
            {
                transform->SetLocalPosition(TrayPosition(tray));
                transform->SetLocalEulerAngles(Vector3f(0, 180, 0));
            }
            if (BoxCollider* area = ObjectCast<BoxCollider>(&component))
            {
                area->SetCenter(kTrayAreaCentre);
                area->SetSize(kTrayAreaSize);
            }
        }
    if (std::strcmp(name, kShelfCameraName) == 0)
        if (Camera* camera = ObjectCast<Camera>(&component))
        {
            // Over the salon's picture: only the depth is cleared.
            camera->SetClearFlags(kCameraClearDepth);
            camera->SetDepth(kShelfCameraDepth);
            camera->SetFar(kShelfCameraFar);
        }
    const ToolModel* model = ModelOf(name);
    if (model != nullptr)
        if (BoxCollider* area = ObjectCast<BoxCollider>(&component))
        {
            area->SetCenter(kHolderAreaCentre);
            area->SetSize(kHolderAreaSize);
        }
    if (std::strcmp(name, kAccessoryTrayName) == 0 && transform != nullptr)
        transform->SetLocalPosition(kAccessoryTrayPosition);
    if (std::strcmp(name, kPhotoCameraName) == 0)
    {
        if (transform != nullptr)
            transform->SetLocalPosition(kPhotoCameraPosition);
        if (Camera* camera = ObjectCast<Camera>(&component))
        {
            camera->SetFov(kPhotoFieldOfView);
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetBackgroundColor(ColorRGBAf(0.98f, 0.9f, 0.92f, 1));
            camera->SetEnabled(false);
        }
    }
    if (std::strcmp(name, kHolders[kStationHolder].name) == 0)
        if (Animator* animator = ObjectCast<Animator>(&component))
            animator->SetController(ObjectCast<RuntimeAnimatorController>(FindObjectInMap(s_StationController)));
    if (std::strcmp(name, kPrintName) == 0)
    {
        if (transform != nullptr)
        {
            transform->SetLocalPosition(PrintKeys().front().position);
            transform->SetLocalScale(Vector3f(0, 0, 0));
        }
        if (Animation* animation = ObjectCast<Animation>(&component))
        {
            animation->SetPlayAutomatically(false);
            animation->AddClip(ObjectCast<AnimationClip>(FindObjectInMap(s_PrintClip)));
        }
    }
    if (std::strcmp(name, kFrameName) == 0 && transform != nullptr)
        transform->SetLocalPosition(kFramePosition);
    if (TrailRenderer* trail = ObjectCast<TrailRenderer>(&component))
    {
        ConfigureToolTrail(*trail);
        SetMaterials(*trail, &s_TrailMaterial, 1);
        return;
    }
    if (ParticleSystem* system = ObjectCast<ParticleSystem>(&component))
        ConfigureToolParticles(*system, name);
    if (ParticleSystemRenderer* renderer = ObjectCast<ParticleSystemRenderer>(&component))
    {
        for (size_t i = 0; i < kToolParticleCount; ++i)
            if (std::strcmp(name, kToolParticleNames[i]) == 0)
                SetMaterials(*renderer, &s_ParticleMaterial, 1);
        return;
    }
    Renderer* renderer = ObjectCast<Renderer>(&component);
    if (renderer == nullptr)
        return;
    if (model != nullptr && ModelIndex(model) < sizeof(s_ModelMaterials) / sizeof(s_ModelMaterials[0]))
    {
        SetMaterials(*renderer, s_ModelMaterials[ModelIndex(model)], model->partCount);
        return;
    }
    InstanceID material = std::strcmp(name, kBoardName) == 0 ? s_BoardMaterial : 0;
    if (std::strcmp(name, kAccessoryBoardName) == 0)
        material = s_AccessoryBoardMaterial;
    for (const char* ray : kFlashRayNames)
        if (std::strcmp(name, ray) == 0)
            material = s_FlashMaterial;
    if (std::strcmp(name, kPrintName) == 0)
        material = s_PrintMaterial;
    if (std::strcmp(name, kFrameBorderName) == 0)
        material = s_FrameBorderMaterial;
    if (std::strcmp(name, kFrameBackingName) == 0)
        material = s_FrameBackingMaterial;
    if (std::strcmp(name, kPrintCardName) == 0)
        material = s_PrintCardMaterial;
    if (material != 0)
        SetMaterials(*renderer, &material, 1);
}
