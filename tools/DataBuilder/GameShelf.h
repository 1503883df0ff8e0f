#pragma once
// The salon's tools as recipe objects: the tool rack's comb (tool 0), colour
// tool (11, one mode), photo tool (20) and accessory tray (30: "Accessory
// Tray", its board and three slots for the clip, bow and flower templates
// beside the customer), and the tool shelf of one tray
// along the bottom of the view whose holders hand them out:
//   "Comb", "Colour Tool", "Photo Tool",
//   "Accessory Tray"                     the rack's tools
//   "Tool Shelf"                         tray 1 (its area collider) with the
//                                        "Shelf Board", "Comb Holder",
//                                        "Colour Holder" (colour mode 0) and
//                                        "Camera Station" (its animator plays
//                                        the station's states and events) and
//                                        "Accessory Holder" (the tray)
//   "Shelf Rig"                          the shelf's root
//   "Photo Camera"                       switched off, framing the head
// The root's rack and shelf fields name them (SalonToolFields).
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector3.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

class Component;
class Object;

// Where the holders stand in the salon (world points), for the touch
// scripts written from the layout.
struct SalonShelfLayout
{
    Vector3f comb;
    Vector3f colour;
    Vector3f station;
    Vector3f accessoryTray;
};
SalonShelfLayout SalonShelfPoints();
// Where the accessory tray's copies wait: 0 the clip, 1 the bow, 2 the flower.
Vector3f SalonAccessoryTraySlot(int index);

// Makes a material of the scene's assets in a colour (unlit).
using ShelfMaterialMaker = Object* (*)(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets);

// The holders' materials, the station's four clips and its controller.
void MakeShelfAssets(ShelfMaterialMaker makeMaterial, dynamic_array<Object*>& assets);
void ClearShelfAssets();
void AddShelfObjects(dynamic_array<PlayerDataGameObject>& objects);
// The root's "toolRack" and "toolShelf" fields.
std::vector<PlayerDataField> SalonToolFields();
void ConfigureShelfComponent(Component& component, const char* name);
