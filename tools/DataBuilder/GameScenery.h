#pragma once
// The salon's scenery and every scene's developer aids, as recipe objects:
//   "Window Path A", "Window Path B"   two-curve paths across the window
//   "Flyer Template A", "... B"        the entries' templates (their scale)
//   "Flyer"                            the inactive flyer prefab (body with
//                                      the mesh variants "Flyer Bird" and
//                                      "Flyer Balloon", a night light)
//   "Flyer Spawner"                    two entries, two flyers each
//   "Wall Clock"                       face and three hands on the right wall
//   "Frame Rate Graph"                 a quad over "Game/Frame Rate Graph"
//   "Developer Overlay"                the on-screen overlay (every scene)
//   "Debug Console"                    its canvas, laid out when it wakes
//   "Debug Button", "Frame Rate Label", "Debug Character Picker"
//                                      the menu's debug aids
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

class Component;
class Object;

// Makes a material of the scene's assets over a shader, in a colour.
using SceneryMaterialMaker = Object* (*)(const char* name, Object* shader, const ColorRGBAf& colour,
                                         dynamic_array<Object*>& assets);

// The salon's scenery assets: the flyers' meshes and the materials of the
// flyers, the clock and the graph (over graphShader; the rest unlit).
void MakeSceneryAssets(Object* unlitShader, Object* graphShader, SceneryMaterialMaker makeMaterial,
                       dynamic_array<Object*>& assets);
void ClearSceneryAssets();
// The debug console's kind icons ("Console Log Icon", "Console Warning
// Icon", "Console Error Icon"), for any scene.
void MakeConsoleIcons(dynamic_array<Object*>& assets);

void AddSalonScenery(dynamic_array<PlayerDataGameObject>& objects);
// The overlay and, with withConsole, the console, for any scene. (Game test
// scenes go without the console: the errors tests log on purpose would open
// it and hold back the touches of the tests after them.)
void AddDeveloperAids(dynamic_array<PlayerDataGameObject>& objects, bool withConsole);
// The menu's hidden debug button (top left of its view), the frame-rate
// label it shows and the debug character picker.
void AddMenuDebugAids(dynamic_array<PlayerDataGameObject>& objects);
// Places the scenery's roots and gives their renderers their materials.
void ConfigureSceneryComponent(Component& component, const char* name);
// The flyers' loop sound, a script asset of the salon.
PlayerDataScriptableAsset FlyerLoopSound();
