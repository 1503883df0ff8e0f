#include "tools/DataBuilder/GameShelf.h"

#include <cstring>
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
#include "Runtime/Physics/PrimitiveColliders.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

// The tray stands low in front of the customer, across the bottom of the
// salon camera's view; its area covers the board and the holders on it.
const Vector3f kTrayPosition(0, 0.93f, -6.0f);
const Vector3f kTrayAreaCentre(0, 0.04f, 0);
const Vector3f kTrayAreaSize(1.6f, 0.2f, 0.2f);
const Vector3f kHolderScale(0.22f, 0.08f, 0.06f);
const float kHolderHeight = 0.07f;

struct HolderRecipe
{
    const char* name;
    float x; // along the tray
    ColorRGBAf colour;
};
// Left to right: the comb, the colour tool (mode 0), the camera station and
// the accessory tray.
const HolderRecipe kHolders[] = {
    {"Comb Holder", -0.54f, ColorRGBAf(0.95f, 0.8f, 0.3f, 1)},
    {"Colour Holder", -0.18f, ColorRGBAf(0.75f, 0.2f, 0.45f, 1)},
    {"Camera Station", 0.18f, ColorRGBAf(0.25f, 0.3f, 0.4f, 1)},
    {"Accessory Holder", 0.54f, ColorRGBAf(1, 0.55f, 0.75f, 1)},
};
const char kBoardName[] = "Shelf Board";
const ColorRGBAf kBoardColour(0.85f, 0.68f, 0.5f, 1);
const char kTrayName[] = "Tool Shelf";
const char kPhotoCameraName[] = "Photo Camera";
// In front of the customer's head (about (0, 1.47, -4.9) once seated), level with it.
const Vector3f kPhotoCameraPosition(0, 1.47f, -6.2f);
const float kPhotoFieldOfView = 32.0f;

const int kCombId = 0;
const int kColourToolId = 11;
const int kPhotoToolId = 20;
const int kAccessoryTrayId = 30;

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
InstanceID s_HolderMaterials[sizeof(kHolders) / sizeof(kHolders[0])] = {};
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

PlayerDataChild Holder(const HolderRecipe& recipe)
{
    PlayerDataChild child{recipe.name, -1, Vector3f(recipe.x, kHolderHeight, 0), &BuildCubeMesh, kHolderScale};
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
} // namespace

Vector3f SalonAccessoryTraySlot(int index)
{
    return kAccessoryTrayPosition + Vector3f(0, kTraySlots[index].y, 0);
}

SalonShelfLayout SalonShelfPoints()
{
    auto at = [](const HolderRecipe& holder) { return kTrayPosition + Vector3f(holder.x, kHolderHeight, 0); };
    return {at(kHolders[0]), at(kHolders[1]), at(kHolders[2]), at(kHolders[3])};
}

void MakeShelfAssets(ShelfMaterialMaker makeMaterial, dynamic_array<Object*>& assets)
{
    ClearShelfAssets();
    if (Object* board = makeMaterial(kBoardName, kBoardColour, assets))
        s_BoardMaterial = board->GetInstanceID();
    if (Object* board = makeMaterial(kAccessoryBoardName, kAccessoryBoardColour, assets))
        s_AccessoryBoardMaterial = board->GetInstanceID();
    for (size_t i = 0; i < sizeof(kHolders) / sizeof(kHolders[0]); ++i)
        if (Object* material = makeMaterial(kHolders[i].name, kHolders[i].colour, assets))
            s_HolderMaterials[i] = material->GetInstanceID();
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
    for (InstanceID& material : s_HolderMaterials)
        material = 0;
    s_StationController = 0;
}

void AddShelfObjects(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataValue modes = RecordList({{{"m_Id", Number(PlayerDataValueKind::kInt, 0)},
                                         {"m_BrushSize", Number(PlayerDataValueKind::kFloat, 1)}}});
    objects.push_back(Tool("Comb", "CombTool", kCombId));
    objects.push_back(Tool("Colour Tool", "ColorTool", kColourToolId, {{"m_Modes", modes}}));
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
    tray.children.push_back({kBoardName, -1, Vector3f(0, 0, 0.02f), &BuildCubeMesh, Vector3f(1.6f, 0.06f, 0.12f)});

    PlayerDataChild comb = Holder(kHolders[0]);
    PlayerDataScript combPart = GameScript("TouchPart");
    combPart.fields = PartFields(kHolders[0].name, kCombId);
    comb.scripts.push_back(combPart);
    tray.children.push_back(comb);

    PlayerDataChild colour = Holder(kHolders[1]);
    PlayerDataScript modeButton = GameScript("ColorModeButton");
    modeButton.fields = PartFields(kHolders[1].name, kColourToolId);
    modeButton.fields.push_back({"m_ModeId", Number(PlayerDataValueKind::kInt, 0)});
    colour.scripts.push_back(modeButton);
    tray.children.push_back(colour);

    PlayerDataChild station = Holder(kHolders[2]);
    station.componentClassIDs.push_back(kClassAnimator);
    PlayerDataScript stationPart = GameScript("CameraStation");
    stationPart.fields = PartFields(kHolders[2].name, kPhotoToolId);
    stationPart.fields.push_back({"m_Camera", Reference((std::string(kPhotoCameraName) + "/Camera").c_str())});
    station.scripts.push_back(stationPart);
    tray.children.push_back(station);

    PlayerDataChild accessoryHolder = Holder(kHolders[3]);
    PlayerDataScript accessoryPart = GameScript("TouchPart");
    accessoryPart.fields = PartFields(kHolders[3].name, kAccessoryTrayId);
    accessoryHolder.scripts.push_back(accessoryPart);
    tray.children.push_back(accessoryHolder);
    objects.push_back(tray);
}

std::vector<PlayerDataField> SalonToolFields()
{
    return {{"toolRack", Record({{"m_Tools", References({"Comb/CombTool", "Colour Tool/ColorTool", "Photo Tool/PhotoTool",
                                                         std::string(kAccessoryTrayName) + "/AccessoryTrayTool"})}})},
            {"toolShelf", Record({{"trays", References({std::string(kTrayName) + "/QXTouchHandler"})},
                                  {"open", Number(PlayerDataValueKind::kBool, 1)},
                                  {"scroller", Record({{"shelfRoot", Reference("Shelf Rig/Transform")}})}})}};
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
    if (std::strcmp(name, kHolders[2].name) == 0)
        if (Animator* animator = ObjectCast<Animator>(&component))
            animator->SetController(ObjectCast<RuntimeAnimatorController>(FindObjectInMap(s_StationController)));
    Renderer* renderer = ObjectCast<Renderer>(&component);
    if (renderer == nullptr)
        return;
    InstanceID material = std::strcmp(name, kBoardName) == 0 ? s_BoardMaterial : 0;
    if (std::strcmp(name, kAccessoryBoardName) == 0)
        material = s_AccessoryBoardMaterial;
    for (size_t i = 0; i < sizeof(kHolders) / sizeof(kHolders[0]); ++i)
        if (std::strcmp(name, kHolders[i].name) == 0)
            material = s_HolderMaterials[i];
    if (material != 0)
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterialInstanceIDAt(0, material);
    }
}
