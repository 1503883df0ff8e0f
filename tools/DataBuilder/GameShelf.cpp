#include "tools/DataBuilder/GameShelf.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>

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
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/GameToolEffects.h"
#include "tools/DataBuilder/GameToolMeshes.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

// The tray stands low in front of the customer, across the bottom of the
// salon camera's view; its area covers the board and the holders on it.
const Vector3f kTrayPosition(0, 0.93f, -6.0f);
const Vector3f kTrayAreaCentre(0, 0.07f, 0);
const Vector3f kTrayAreaSize(1.7f, 0.26f, 0.2f);
// A holder is its tool's model standing on the board, touched anywhere in
// its box: the models stand on y 0 of the holder, the board's top.
const float kBoardTop = 0.03f;
const Vector3f kHolderAreaCentre(0, 0.075f, 0);
const Vector3f kHolderAreaSize(0.17f, 0.17f, 0.08f);

const int kCombId = 0;
const int kScissorsId = 1;
const int kDotToolId = 6;
const int kSprayToolId = 10;
const int kColourToolId = 11;
const int kGrowToolId = 19;
const int kPhotoToolId = 20;
const int kAccessoryTrayId = 30;

// What sits on the shelf, left to right: the holder, its x along the tray,
// its tool's model and the id it picks up.
struct HolderRecipe
{
    const char* name;
    float x;
    const char* model;
    int toolId;
};
const HolderRecipe kHolders[] = {
    {"Comb Holder", -0.665f, "Comb", kCombId},
    {"Scissors Holder", -0.475f, "Scissors", kScissorsId},
    {"Grow Holder", -0.285f, "Brush", kGrowToolId},
    {"Spray Holder", -0.095f, "Spray Bottle", kSprayToolId},
    {"Dot Holder", 0.095f, "Dot Wand", kDotToolId},
    {"Colour Holder", 0.285f, "Dye Bottle", kColourToolId},
    {"Camera Station", 0.475f, "Camera", kPhotoToolId},
    {"Accessory Holder", 0.665f, "Tray", kAccessoryTrayId},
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
const char kTrayName[] = "Tool Shelf";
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

// The station's states and the clip each plays: pressed and released are
// short, the opening arms the shot half a second in, and the shot captures,
// prints and ends photo mode a second later.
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
    bool backToIdle; // at its end
};
const StationClip kStationClips[] = {
    {"Pressed", "Station Pressed", 0.2f, {}, false},
    {"Released", "Station Released", 0.2f, {}, true},
    {"Open", "Station Open", 0.6f, {{0.5f, "ArmShot"}}, false},
    {"Shoot", "Station Shoot", 1.2f, {{0.1f, "CapturePhoto"}, {0.1f, "PlayPrint"}, {1.1f, "ExitPhotoMode"}}, true},
};
const size_t kStationClipCount = sizeof(kStationClips) / sizeof(kStationClips[0]);

AnimationClip* MakeStationClip(const StationClip& recipe)
{
    AnimationClip* clip = ObjectCast<AnimationClip>(ProduceObject(kClassAnimationClip, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(recipe.clip);
    // No curves: the clip is its length and its events.
    kinetra::ClipBuilder builder;
    builder.SetTimeRange(0.0f, recipe.length);
    kinetra::ClipMuscleConstant& muscle = clip->GetOrCreateMuscleClip(4096);
    muscle = *builder.Build(clip->GetAllocator());
    muscle.m_LoopTime = false;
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

// "Idle" (nothing playing) first, then a state per clip.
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
        if (kStationClips[i].backToIdle)
        {
            TransitionDescription back;
            back.destination = 0;
            back.exitTime = 1.0f;
            back.hasExitTime = true;
            state.transitions = {back};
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
    return nullptr;
}

PlayerDataChild Holder(const HolderRecipe& recipe)
{
    const ToolModel* model = FindToolModel(recipe.model);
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

    PlayerDataGameObject rig;
    rig.name = "Shelf Rig";
    objects.push_back(rig);

    // The tray's holders are its children, so it finds them when it wakes.
    PlayerDataGameObject tray;
    tray.name = kTrayName;
    tray.componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript handler = GameScript("QXTouchHandler");
    handler.fields = {{"handlerId", Number(PlayerDataValueKind::kInt, 1)},
                      {"areaCollider", Reference((std::string(kTrayName) + "/BoxCollider").c_str())}};
    tray.scripts.push_back(handler);
    tray.children.push_back({kBoardName, -1, Vector3f(0, 0, 0.02f), &BuildCubeMesh, Vector3f(1.62f, 0.06f, 0.12f)});
    for (size_t i = 0; i < kHolderCount; ++i)
    {
        const HolderRecipe& recipe = kHolders[i];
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
        }
        holder.scripts.push_back(part);
        tray.children.push_back(holder);
    }
    objects.push_back(tray);
}

std::vector<PlayerDataField> SalonToolFields()
{
    std::vector<std::string> tools;
    for (const StylingToolRecipe& recipe : kStylingTools)
        tools.push_back(std::string(recipe.name) + "/" + recipe.className);
    tools.push_back("Photo Tool/PhotoTool");
    tools.push_back(std::string(kAccessoryTrayName) + "/AccessoryTrayTool");
    // The dots sit just behind the customer's own place: in front of its
    // head and hair (the model stands behind that place), behind its accessories.
    const float dotDepth = SalonCustomerPlace().z + 0.05f;
    return {{"toolRack", Record({{"m_Tools", References(tools)}})},
            {"toolShelf", Record({{"trays", References({std::string(kTrayName) + "/QXTouchHandler"})},
                                  {"open", Number(PlayerDataValueKind::kBool, 1)},
                                  {"scroller", Record({{"shelfRoot", Reference("Shelf Rig/Transform")}})}})},
            {"effects", Record({{"effectsCamera", Reference("Salon Camera/Camera")},
                                {"planeZ", Number(PlayerDataValueKind::kFloat, kEffectsPlaneZ)},
                                {"effectsRoot", Reference("Game Controller/Transform")}})},
            {"dotMaterial", Reference((std::string("asset:") + kDotMaterialName).c_str())},
            {"dotDepth", Number(PlayerDataValueKind::kFloat, dotDepth)}};
}

void ConfigureShelfComponent(Component& component, const char* name)
{
    Transform* transform = ObjectCast<Transform>(&component);
    if (std::strcmp(name, kTrayName) == 0 || std::strcmp(name, "Shelf Rig") == 0)
    {
        if (transform != nullptr)
            transform->SetLocalPosition(kTrayPosition);
        if (BoxCollider* area = ObjectCast<BoxCollider>(&component))
        {
            area->SetCenter(kTrayAreaCentre);
            area->SetSize(kTrayAreaSize);
        }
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
    if (material != 0)
        SetMaterials(*renderer, &material, 1);
}
