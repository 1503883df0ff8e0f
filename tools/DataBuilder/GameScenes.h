#pragma once
// The game's data: its three scenes by build index, written from code.
//   0 "Assets/Scenes/Loader.velmo"  the loader: the device settings
//   1 "Assets/Scenes/Menu.velmo"    the menu: the device settings, camera,
//                                   sun, floor, back wall and salon tuning
//   2 "Assets/Scenes/Salon.velmo"   the salon: the device settings, camera,
//                                   sun, floor, back and side walls and
//                                   salon tuning
// The device settings come first in every scene (a scene wakes in stored
// order) with their device filters and hair materials among its assets.
// Floors and walls are quads, each with a material of its colour over the
// game's unlit colour shader (GameShaders.h); the salon also stores the
// game's other shaders with a material each. Audio and animation clips join
// a scene's assets in MakeSceneAssets (GameScenes.cpp) as their writers land.
// Every value is fixed, so two builds give the same bytes.
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

struct GameDataOptions
{
    // Built script assemblies copied into the folder: the engine's own, the
    // UI library's (the game's touch hub asks it for the selected object)
    // and the game's, and the plug-in's script side, which the game saves
    // its photos through.
    core_string engineAssembly;
    core_string uiAssembly;
    core_string gameAssembly;
    core_string pluginAssembly;
    // The JSON library the plug-in's services reference, copied beside it.
    core_string jsonAssembly;
    // When set, a game test assembly also copied: every scene then holds
    // "Game Test Runner" with its KavoSalon.Tests.GameTestRunner, which runs
    // the assembly's tests in the player loop, and the loader the field probe of the
    // game tests ("Field Probe" with its FieldProbe, the inactive prefab
    // "Probe Prefab" with its PrefabPart and child, the asset "Probe
    // Material", the script asset "Probe Settings", the resource "Probe/White").
    core_string testAssembly;
    // Strands per strand of the customers' recipes (SetCustomerHairDensity):
    // the game's data has 1; a benchmark asks for a denser head of hair.
    int customerHairDensity = 1;
    // Further script assemblies copied after the others (a benchmark's probe).
    std::vector<core_string> probeAssemblies;
};

// The root objects of every scene, in build order.
typedef dynamic_array<dynamic_array<PlayerDataGameObject>> GameSceneObjects;
GameSceneObjects MakeGameSceneObjects(const GameDataOptions& options);

// Writes the scenes' objects (MakeGameSceneObjects, or a changed copy) with
// the game's assets and settings. Script fields are set by name with the
// assemblies loaded; a recipe error fails the write with one line naming
// scene, object, script and field. Needs the runtime initialised; false with
// a message on failure.
bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, const GameSceneObjects& scenes, core_string& error);

// The layer of the touch parts (TouchPart finds it by its name, "Touch"):
// names it when the settings are the tag manager, which the game's and the
// sample's data both store.
constexpr uint32_t kTouchPartLayer = 8;
// The accessories' layer (the drag controller picks on "Accessory"), named with it.
constexpr uint32_t kAccessoryLayer = 9;
void NameTouchLayer(Object& settings);
bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, core_string& error);

// Where a world point of the salon shows through the salon camera's recipe
// pose (its default 60-degree view) on a screen of that size in points,
// origin top left: the touch scripts' coordinates.
Vector2f SalonScreenPoint(const Vector3f& world, float width, float height);
// The salon camera's recipe pose: its position and its angles in degrees.
Vector3f SalonCameraPosition();
Vector3f SalonCameraEuler();
// The salon's prop the session touches last: the finish button.
Vector3f SalonFinishButtonPoint();
