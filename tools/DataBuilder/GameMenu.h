#pragma once
// The game's loader and menu scenes, written from code.
//   Loader: "Scene Loader" (SceneLoader, four movie names in the script), a
//   "Loader Camera", the "Logo" with its loop and leave clips, the white
//   "Logo Cover", the "Loading Indicator" and the "Loading Screen" whose
//   intro and outro clips animate its two alphas.
//   Menu: the "Touch Input" hub, "Game Analytics", the "Menu Controller" root
//   with its picker (four cards, four slots over the two customers, each a
//   line-up with two personalities and their voice decks), the "Camera Rig"
//   with its wide and close marks, the start, back and next buttons with the
//   start area, the "Title Backdrop" with its animator, the "Flying Cover"
//   prefab, the deal origin, the menu tune's "Menu Music Library", the
//   "Chosen Effect" and the looks' accessory and cloth templates.
#include "tools/DataBuilder/GameCustomers.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

class Object;
class Component;

// The materials of the scene being written: opaque, see-through, fading by
// their _Fade value (the menu's) and drawing their meshes' vertex colours (the
// menu's); the loader needs only the first two.
struct MenuMaterialMakers
{
    CustomerMaterialMaker opaque;
    CustomerMaterialMaker seeThrough;
    CustomerMaterialMaker fading = nullptr;
    CustomerMaterialMaker vertexColoured = nullptr;
};

// The loader's materials and clips (first scene) or the menu's materials.
void MakeLoaderSceneAssets(const MenuMaterialMakers& makers, dynamic_array<Object*>& assets);
void MakeMenuSceneAssets(const MenuMaterialMakers& makers, dynamic_array<Object*>& assets);
void ClearMenuAssets();

// The menu's looks: three hair style presets of each customer.
dynamic_array<PlayerDataScriptableAsset> MenuScriptAssets();

void AddLoaderObjects(dynamic_array<PlayerDataGameObject>& objects);
// The test data's loader: a quad with two materials (SetRenderQueue's test).
void AddRenderQueueProbe(dynamic_array<PlayerDataGameObject>& objects);
// Stored right after the scene's singletons: the hub, analytics and the root.
void AddMenuLeadObjects(dynamic_array<PlayerDataGameObject>& objects);
void AddMenuObjects(dynamic_array<PlayerDataGameObject>& objects);

// Places and colours the loader's and menu's objects by name; binds the
// logo's clips to the loading screen's script.
void ConfigureLoaderComponent(Component& component, const char* name);
void ConfigureMenuComponent(Component& component, const char* name);
