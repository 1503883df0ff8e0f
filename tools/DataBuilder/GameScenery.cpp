/*
 * Builds the recipes of the window flyers, wall clock, frame rate graph and debugging aids, and
 * makes the meshes, materials and console icons they refer to. The recipes tie objects, scripts
 * and assets together by name strings such as "Hour Hand/Transform" or "asset:Flyer Bird", so a
 * rename has to be made on both sides. MakeSceneryAssets has to run before
 * ConfigureSceneryComponent, because it leaves the material ids in file-level state that the
 * latter looks up by object name. That state covers one scene at a time and is emptied when
 * MakeSceneryAssets starts again.
 */
#include "tools/DataBuilder/GameScenery.h"

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/Sprite.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "tools/DataBuilder/GameRecipeValues.h"
#include "tools/DataBuilder/GameShaders.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
using namespace GameRecipe;

// A root's place in the salon (the paths' points are in world space, so
// their roots stay at the origin).
struct Placement
{
    // Matched exactly against the object's name in ConfigureSceneryComponent; an object without a
    // row keeps the transform its recipe gave it.
    const char* name;
    Vector3f position;
    Vector3f euler;
    Vector3f scale;
};

// The clock hangs on the right wall facing the room: its hands turn about
// the wall's normal, world x, clockwise as seen from the room. The graph
// faces the camera in the upper left of the view.
const Placement kPlacements[] = {
    {"Wall Clock", Vector3f(5.9f, 3.0f, 4.0f), Vector3f(0, 0, 0), Vector3f(1, 1, 1)},
    {"Frame Rate Graph", Vector3f(-1.0f, 2.3f, -4.8f), Vector3f(-8, 180, 0), Vector3f(1.2f, 0.4f, 1)},
    {"Debug Button", Vector3f(-2.3f, 2.75f, -3), Vector3f(10, 0, 0), Vector3f(0.5f, 0.5f, 0.1f)},
    {"Flyer Template A", Vector3f(0, -40, 0), Vector3f(0, 0, 0), Vector3f(0.3f, 0.3f, 0.3f)},
    {"Flyer Template B", Vector3f(0, -40, 0), Vector3f(0, 0, 0), Vector3f(0.22f, 0.22f, 0.22f)},
};

// Renderers of the scenery by object name, each with its material colour.
struct Paint
{
    // The object is the name of the GameObject holding the renderer, often a child such as "Clock
    // Face" rather than the root. The material name also decides sharing: a later row with the
    // same name takes the earlier row's material, and its own colour is then not used.
    const char* object;
    const char* material;
    ColorRGBAf colour;
};

// Row order matters: s_PaintMaterials is filled and read with the same index. The two "Clock
// Hands" rows share one material, so their colours are kept equal.
const Paint kPaints[] = {
    {"Clock Face", "Clock Face", ColorRGBAf(0.98f, 0.96f, 0.88f, 1)},
    {"Hour Hand Mesh", "Clock Hands", ColorRGBAf(0.2f, 0.15f, 0.2f, 1)},
    {"Minute Hand Mesh", "Clock Hands", ColorRGBAf(0.2f, 0.15f, 0.2f, 1)},
    {"Second Hand Mesh", "Clock Second Hand", ColorRGBAf(0.85f, 0.2f, 0.3f, 1)},
    {"Flyer Body", "Flyer Body", ColorRGBAf(0.95f, 0.55f, 0.2f, 1)},
    {"Flyer Light", "Flyer Light", ColorRGBAf(1, 0.95f, 0.5f, 1)},
};
// Serves both as the material's name and as the object name that ConfigureSceneryComponent
// compares, so it has to stay equal to the name set in GraphObject.
const char kGraphMaterial[] = "Frame Rate Graph";

// The materials made for the scene being written, by kPaints row.
dynamic_array<InstanceID> s_PaintMaterials;
// Zero stands for no material made yet.
InstanceID s_GraphMaterial = 0;

// Wraps the two-argument icosphere builder so that it fits the one-argument function pointer
// MakeMesh takes.
void BuildBalloonMesh(Mesh& mesh)
{
    BuildIcosphereMesh(mesh, 1);
}

// Produces a mesh, lets the builder fill it and appends it to the assets. The name is what
// "asset:" references look for. When the object cannot be produced the result is null and nothing
// is appended.
Mesh* MakeMesh(const char* name, void (*build)(Mesh&), dynamic_array<Object*>& assets)
{
    Mesh* mesh = ObjectCast<Mesh>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
    if (mesh == nullptr)
        return nullptr;
    build(*mesh);
    mesh->SetName(name);
    assets.push_back(mesh);
    return mesh;
}

// A path of two cubic curves, seven world points, across the window in
// front of its glass (the window spans x -1.5 to 1.5, y 1.7 to 3.5).
PlayerDataGameObject WindowPath(const char* name, std::vector<float> points)
{
    // The points arrive as a flat list of x, y, z, so seven points are 21 floats, and the vector
    // array value carries them in keys. The fourth point ends the first curve and starts the
    // second.
    PlayerDataGameObject path;
    path.name = name;
    PlayerDataScript script = GameScript("BezierPath");
    PlayerDataValue vectors;
    vectors.kind = PlayerDataValueKind::kVector3Array;
    vectors.keys = std::move(points);
    script.fields = {{"points", vectors}};
    path.scripts.push_back(script);
    return path;
}

// The flyer is stored inactive and serves as the prefab that the spawner refers to as
// "Flyer/PathFlyer". Its light is parented to child 0, the body, so it follows whatever moves the
// body's transform.
PlayerDataGameObject FlyerPrefab()
{
    PlayerDataGameObject flyer;
    flyer.name = "Flyer";
    flyer.active = false;
    flyer.children.push_back(PlayerDataChild{"Flyer Body", -1, Vector3f(0, 0, 0), &BuildQuadMesh});
    // The second value is the parent's index in the children list, with -1 for the root. The body
    // therefore has to be pushed first to be index 0.
    PlayerDataChild light{"Flyer Light", 0, Vector3f(0, 0, -0.6f), &BuildQuadMesh};
    light.localScale = Vector3f(0.35f, 0.35f, 0.35f);
    flyer.children.push_back(light);
    PlayerDataScript script = GameScript("PathFlyer");
    // The two mesh names are the ones MakeSceneryAssets gives its meshes, and the loop is the
    // asset from FlyerLoopSound. The bob curve rises to 0.12 at a quarter, falls to -0.12 at three
    // quarters and ends at 0 where it began, so repeating it leaves no jump.
    script.fields = {
        {"meshFilter", Reference("Flyer Body/MeshFilter")},
        {"meshes", References({"asset:Flyer Bird", "asset:Flyer Balloon"})},
        {"body", Reference("Flyer Body/Transform")},
        {"nightObjects", References({"Flyer Light"})},
        {"bobCurve", Curve({0, 0, 0.25f, 0.12f, 0.5f, 0, 0.75f, -0.12f, 1, 0})},
        {"bobRate", Number(PlayerDataValueKind::kFloat, 3)},
        {"loopSound", Reference("asset:Flyer Loop")},
    };
    flyer.scripts.push_back(script);
    return flyer;
}

PlayerDataGameObject SpawnerObject()
{
    PlayerDataGameObject spawner;
    spawner.name = "Flyer Spawner";
    PlayerDataScript script = GameScript("FlyerSpawner");
    // Pairs one path with one template. The path is wrapped in a list because the field holds
    // several references, even though a single one is given here.
    auto entry = [](const char* path, const char* templateName) {
        return std::vector<PlayerDataField>{{"paths", References({path})}, {"template", Reference(templateName)}};
    };
    auto speed = [](std::vector<float> keys) { return std::vector<PlayerDataField>{{"curve", Curve(std::move(keys))}}; };
    // Both speed curves end on the value they start with, 0.8 after 4 seconds and 1.2 after 6.
    script.fields = {
        {"entries", RecordList({entry("Window Path A/BezierPath", "Flyer Template A/Transform"),
                                entry("Window Path B/BezierPath", "Flyer Template B/Transform")})},
        {"flyerPrefab", Reference("Flyer/PathFlyer")},
        {"instancesPerEntry", Number(PlayerDataValueKind::kInt, 2)},
        // Path fractions a second are shaped by these over the flight's seconds.
        {"speedCurves", RecordList({speed({0, 0.8f, 2, 1.3f, 4, 0.8f}), speed({0, 1.2f, 3, 0.7f, 6, 1.2f})})},
    };
    spawner.scripts.push_back(script);
    return spawner;
}

// The clock's face and hands: each hand a pivot the clock turns about x
// with its quad standing up from the centre in the wall's plane.
PlayerDataGameObject ClockObject()
{
    PlayerDataGameObject clock;
    clock.name = "Wall Clock";
    // A yaw of -90 degrees turns a quad from the xy plane into the wall's yz plane. It is applied
    // to the face and hand quads but not to the pivots, whose local x stays the world x the hands
    // turn about.
    const Vector3f wall(0, -90, 0);
    PlayerDataChild face{"Clock Face", -1, Vector3f(0, 0, 0), &BuildQuadMesh, Vector3f(0.9f, 0.9f, 1), wall};
    clock.children.push_back(face);
    struct Hand
    {
        const char* pivot;
        const char* mesh;
        float out, length, width;
    };
    const Hand hands[] = {{"Hour Hand", "Hour Hand Mesh", 0.01f, 0.22f, 0.05f},
                          {"Minute Hand", "Minute Hand Mesh", 0.02f, 0.36f, 0.035f},
                          {"Second Hand", "Second Hand Mesh", 0.03f, 0.4f, 0.012f}};
    for (const Hand& hand : hands)
    {
        // The index is read before the pivot is pushed, so it is the pivot's own position in the
        // list. With the face at 0, the hour pivot is 1 and its quad 2, the minute pivot 3 and the
        // second pivot 5.
        const int pivot = int(clock.children.size());
        // Negative x leads from the right wall into the room. The offsets of 0.01, 0.02 and 0.03
        // keep the hands in front of the face and apart from each other, so coplanar quads do not
        // flicker.
        clock.children.push_back(PlayerDataChild{hand.pivot, -1, Vector3f(-hand.out, 0, 0)});
        // Raising the quad by half its length puts its lower end on the pivot: the minute hand is
        // 0.36 long, is centred at 0.18 and reaches from 0 to 0.36. Without this it would spin
        // about its middle.
        clock.children.push_back(PlayerDataChild{hand.mesh, pivot, Vector3f(0, hand.length * 0.5f, 0), &BuildQuadMesh,
                                                 Vector3f(hand.width, hand.length, 1), wall});
    }
    PlayerDataScript script = GameScript("WallClock");
    // The second hand's curve overshoots, reaching 1.15 at 0.08 before settling on 1 at 0.16,
    // while the minute hand's goes from 0 to 1 in 0.3 without passing it.
    script.fields = {
        {"secondTickCurve", Curve({0, 0, 0.08f, 1.15f, 0.16f, 1})},
        {"minuteTickCurve", Curve({0, 0, 0.3f, 1})},
        {"hourHand", Reference("Hour Hand/Transform")},
        {"minuteHand", Reference("Minute Hand/Transform")},
        {"secondHand", Reference("Second Hand/Transform")},
    };
    clock.scripts.push_back(script);
    return clock;
}

// Unlike the clock, the graph has its mesh and renderer on the root itself, so one name finds both
// its placement and its material.
PlayerDataGameObject GraphObject()
{
    PlayerDataGameObject graph;
    graph.name = "Frame Rate Graph";
    graph.componentClassIDs.push_back(kClassMeshFilter);
    graph.componentClassIDs.push_back(kClassMeshRenderer);
    graph.buildMesh = &BuildQuadMesh;
    PlayerDataScript script = GameScript("FrameRateGraph");
    script.fields = {
        {"sampleCount", Number(PlayerDataValueKind::kInt, kFrameRateGraphSamples)},
        {"framesPerSample", Number(PlayerDataValueKind::kInt, 5)},
        {"propertyPrefix", Text(PlayerDataValueKind::kString, "_Sample")},
        {"overlayName", Text(PlayerDataValueKind::kString, "Frame rate graph")},
    };
    graph.scripts.push_back(script);
    return graph;
}

void Place(Transform& transform, const Placement& placement)
{
    transform.SetLocalPosition(placement.position);
    transform.SetLocalEulerAngles(placement.euler);
    transform.SetLocalScale(placement.scale);
}

// Gives the renderer exactly one material slot, which has to exist before index 0 is set. From
// here on this function hides the struct of the same name, so naming the type below needs "struct
// Paint".
void Paint(Renderer& renderer, InstanceID material)
{
    renderer.SetMaterialCount(1);
    renderer.SetMaterialInstanceIDAt(0, material);
}
} // namespace

// The console's kind icons: an 8 x 8 dot each, stored with every scene.
const std::pair<const char*, ColorRGBA32> kConsoleIcons[] = {
    {"Console Log Icon", ColorRGBA32(190, 200, 220, 255)},
    {"Console Warning Icon", ColorRGBA32(250, 200, 60, 255)},
    {"Console Error Icon", ColorRGBA32(240, 70, 70, 255)},
};

// Makes a texture and a sprite for each icon and appends both to the assets. The sprite takes the
// plain icon name, which the console's "asset:" references use, and the texture gets " Texture"
// added to keep the two apart.
void MakeConsoleIcons(dynamic_array<Object*>& assets)
{
    const int size = 8;
    for (const auto& [name, colour] : kConsoleIcons)
    {
        Texture2D* texture = ObjectCast<Texture2D>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        Sprite* sprite = ObjectCast<Sprite>(ProduceObject(kClassSprite, 0, kMemBaseObject, kCreateObjectDefault));
        if (texture == nullptr || sprite == nullptr)
            return;
        texture->ResetToDefaults();
        texture->InitTexture(size, size, kTexFormatRGBA32, 0);
        dynamic_array<ColorRGBA32> pixels(size * size, ColorRGBA32(0, 0, 0, 0));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // Pixel centres run from 0 to 7, so 3.5 is the middle. The limit of 13 rounds the
                // corners: pixel (1, 1) gives 6.25 + 6.25 = 12.5 and is filled, while (0, 2) gives
                // 12.25 + 2.25 = 14.5 and stays transparent.
                const float dx = x - 3.5f, dy = y - 3.5f;
                if (dx * dx + dy * dy <= 13.0f)
                    pixels[size_t(y * size + x)] = colour;
            }
        texture->SetPixels32(0, pixels.data(), int(pixels.size()));
        texture->SetName((std::string(name) + " Texture").c_str());
        // Eight pixels at 100 pixels a unit are 0.08 units wide, hence 0.04 to either side of the
        // centre. Changing the size or the scale means changing these corners too.
        const SpriteVertex vertices[4] = {{Vector3f(-0.04f, -0.04f, 0), Vector2f(0, 0)},
                                          {Vector3f(0.04f, -0.04f, 0), Vector2f(1, 0)},
                                          {Vector3f(0.04f, 0.04f, 0), Vector2f(1, 1)},
                                          {Vector3f(-0.04f, 0.04f, 0), Vector2f(0, 1)}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        sprite->SetName(name);
        sprite->SetMesh(vertices, 4, indices, 6);
        sprite->SetRect(Rectf(0, 0, float(size), float(size)));
        sprite->SetPixelsToUnits(100);
        SpriteRenderData& data = sprite->GetRD();
        data.texture = PPtr<Texture2D>(texture);
        data.textureRect = Rectf(0, 0, float(size), float(size));
        // Scale and offset for x, then for y, from sprite units to texture pixels: -0.04 * 100 + 4
        // = 0 and 0.04 * 100 + 4 = 8, the texture's two edges.
        data.uvTransform = Vector4f(100, 4, 100, 4);
        assets.push_back(texture);
        assets.push_back(sprite);
    }
}

// Makes the flyer meshes, one material for each distinct name in kPaints and the graph's material.
// The ids are remembered for ConfigureSceneryComponent, and the old ones are dropped first so that
// rows do not pile up behind those of an earlier scene.
void MakeSceneryAssets(Object* unlitShader, Object* graphShader, SceneryMaterialMaker makeMaterial,
                       dynamic_array<Object*>& assets)
{
    ClearSceneryAssets();
    MakeMesh("Flyer Bird", &BuildPyramidMesh, assets);
    MakeMesh("Flyer Balloon", &BuildBalloonMesh, assets);
    for (size_t i = 0; i < sizeof(kPaints) / sizeof(kPaints[0]); ++i)
    {
        // Rows sharing a material name share the material.
        InstanceID id = 0;
        // Only rows before this one have an id yet. Row 2, the minute hand, finds "Clock Hands" at
        // row 1 and reuses its id.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(kPaints[j].material, kPaints[i].material) == 0)
                id = s_PaintMaterials[j];
        if (id == 0)
            if (Object* material = makeMaterial(kPaints[i].material, unlitShader, kPaints[i].colour, assets))
                id = material->GetInstanceID();
        // Pushed even when the maker returned null and the id is 0, because skipping a row would
        // shift the later materials onto the wrong objects.
        s_PaintMaterials.push_back(id);
    }
    if (Object* graph = makeMaterial(kGraphMaterial, graphShader, ColorRGBAf(1, 1, 1, 1), assets))
        s_GraphMaterial = graph->GetInstanceID();
}

// Forgets the ids only; the objects themselves remain in the asset list they were appended to.
void ClearSceneryAssets()
{
    s_PaintMaterials.clear();
    s_GraphMaterial = 0;
}

void AddSalonScenery(dynamic_array<PlayerDataGameObject>& objects)
{
    // The ends at x -2.3 and 2.3 lie beyond the window's 1.5, so flyers enter and leave past its
    // edges. The points beside the middle one mirror each other, (-0.8, 3.3) and (0.8, 2.6) about
    // (0, 2.95), which joins the two curves without a kink. Path B does the same from right to
    // left.
    objects.push_back(WindowPath("Window Path A", {-2.3f, 2.7f, 5.8f, -1.5f, 3.2f, 5.8f, -0.8f, 3.3f, 5.8f, 0, 2.95f, 5.8f,
                                                   0.8f, 2.6f, 5.8f, 1.5f, 2.7f, 5.8f, 2.3f, 3.1f, 5.8f}));
    objects.push_back(WindowPath("Window Path B", {2.3f, 2.1f, 5.75f, 1.4f, 2.5f, 5.75f, 0.7f, 2.4f, 5.75f, 0, 2.2f, 5.75f,
                                                   -0.7f, 2.0f, 5.75f, -1.4f, 2.3f, 5.75f, -2.3f, 2.5f, 5.75f}));
    for (const char* name : {"Flyer Template A", "Flyer Template B"})
    {
        // The templates are bare objects. Their scales of 0.3 and 0.22 and their spot 40 units
        // below the origin come from kPlacements.
        PlayerDataGameObject holder;
        holder.name = name;
        objects.push_back(holder);
    }
    objects.push_back(FlyerPrefab());
    objects.push_back(SpawnerObject());
    objects.push_back(ClockObject());
    objects.push_back(GraphObject());
}

// The text overlay is added in either case, the console only on request. The console's icon
// references need the sprites from MakeConsoleIcons among the scene's assets.
void AddDeveloperAids(dynamic_array<PlayerDataGameObject>& objects, bool withConsole)
{
    PlayerDataGameObject overlay;
    overlay.name = "Developer Overlay";
    overlay.scripts.push_back(GameScript("OnScreenTextOverlay"));
    objects.push_back(overlay);
    if (!withConsole)
        return;

    PlayerDataGameObject console;
    console.name = "Debug Console";
    console.componentClassIDs.push_back(kClassRectTransform);
    console.componentClassIDs.push_back(kClassCanvas);
    PlayerDataScript lines = GameScript("DebugConsole");
    lines.fields = {{"logIcon", Reference("asset:Console Log Icon")},
                    {"warningIcon", Reference("asset:Console Warning Icon")},
                    {"errorIcon", Reference("asset:Console Error Icon")}};
    console.scripts.push_back(lines);
    PlayerDataScript panel = GameScript("DebugConsolePanel");
    panel.fields = {{"font", Reference("builtin:Arial.ttf/Font")}};
    console.scripts.push_back(panel);
    objects.push_back(console);
}

// Adds the frame rate label, the button that refers to it and the character picker. The button
// also refers to "Menu Camera/Camera", which is not added here, so this belongs in a scene that
// has that camera.
void AddMenuDebugAids(dynamic_array<PlayerDataGameObject>& objects)
{
    PlayerDataGameObject label;
    label.name = "Frame Rate Label";
    label.componentClassIDs.push_back(kClassRectTransform);
    label.componentClassIDs.push_back(kClassCanvas);
    label.scripts.push_back(GameScript("FpsLabel"));
    PlayerDataScript text = GameScript("FpsLabelText");
    text.fields = {{"font", Reference("builtin:Arial.ttf/Font")}};
    label.scripts.push_back(text);
    objects.push_back(label);

    PlayerDataGameObject button;
    button.name = "Debug Button";
    // The collider is scaled by the button's row in kPlacements, which also sets where it stands.
    button.componentClassIDs.push_back(kClassBoxCollider);
    PlayerDataScript toggle = GameScript("DebugToggleButton");
    toggle.fields = {{"hitCollider", Reference("Debug Button/BoxCollider")},
                     {"rayCamera", Reference("Menu Camera/Camera")},
                     {"fpsDisplay", Reference("Frame Rate Label/FpsLabel")}};
    button.scripts.push_back(toggle);
    objects.push_back(button);

    PlayerDataGameObject picker;
    picker.name = "Debug Character Picker";
    picker.scripts.push_back(GameScript("DebugCharacterPicker"));
    objects.push_back(picker);
}

// Works on one component at a time: a transform gets its placement, a renderer its material, and
// other components are left as they are. The name is that of the object owning the component.
void ConfigureSceneryComponent(Component& component, const char* name)
{
    if (Transform* transform = ObjectCast<Transform>(&component))
        for (const Placement& placement : kPlacements)
            if (std::strcmp(name, placement.name) == 0)
                Place(*transform, placement);
    Renderer* renderer = ObjectCast<Renderer>(&component);
    if (renderer == nullptr)
        return;
    // The second bound covers a scene whose materials were not made: the id list is then empty and
    // no row is read.
    for (size_t i = 0; i < sizeof(kPaints) / sizeof(kPaints[0]) && i < s_PaintMaterials.size(); ++i)
        if (std::strcmp(name, kPaints[i].object) == 0)
            Paint(*renderer, s_PaintMaterials[i]);
    if (std::strcmp(name, kGraphMaterial) == 0)
        Paint(*renderer, s_GraphMaterial);
}

// The name has to match the "asset:Flyer Loop" reference in FlyerPrefab. The sound itself comes
// from the clip asset "Pump Loop".
PlayerDataScriptableAsset FlyerLoopSound()
{
    PlayerDataScriptableAsset sound{"Flyer Loop", GameScript("LoopSoundDefinition")};
    sound.script.fields = {{"clips", References({"asset:Pump Loop"})},
                           {"volume", Number(PlayerDataValueKind::kFloat, 0.25)},
                           {"fadeInTime", Number(PlayerDataValueKind::kFloat, 0.5)},
                           {"fadeOutTime", Number(PlayerDataValueKind::kFloat, 0.5)}};
    return sound;
}
