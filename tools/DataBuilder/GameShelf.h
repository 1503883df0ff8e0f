#pragma once
// The salon's tools as recipe objects: the tool rack's comb (tool 0),
// scissors (1), grow brush (19, the tool a touch on the head asks for),
// spray (10), dot wand (6), colour tool (11, one mode), photo tool (20) and
// accessory tray (30: "Accessory Tray", its board and three slots for the
// clip, bow and flower templates beside the customer), and the tool shelf
// of two trays whose holders hand them out, each holder showing its tool's
// model (GameToolMeshes.h):
//   "Comb", "Scissors", "Grow Brush",
//   "Spray", "Dot Wand", "Colour Tool",
//   "Photo Tool", "Accessory Tray"       the rack's tools
//   "Shelf Tray 1"                       tray 1 (its area collider) with its
//                                        "Shelf Board" and, left to right,
//                                        "Comb Holder", "Scissors Holder",
//                                        "Grow Holder", "Colour Holder" (colour
//                                        mode 0), "Camera Station" (its
//                                        animator plays the station's states
//                                        and events over its "Camera Model"
//                                        and "Camera Flash Burst") and
//                                        "Accessory Holder" (the tray)
//   "Shelf Tray 2"                       tray 2: "Spray Holder", "Dot Holder"
//   "Shelf Rig"                          the shelf's root, carrying the
//                                        "Shelf Camera" that alone sees the
//                                        trays (they stand apart from the salon)
//   "Photo Camera"                       switched off, framing the head
//   "Photo Print"                        the station's display material on a
//                                        card; its print clip carries it from
//                                        the camera into the "Photo Frame" on
//                                        the back wall
//   "<tool> Held"                        inactive: the model a styling tool
//                                        shows at the finger while it works
//   "Tool Trail"                         inactive: the finger's trail
//   "Snip Bits", "Grow Sparkles",
//   "Spray Mist", "Colour Spray"         inactive: the tools' particles
//   "Dot Kind"                           the dot wand's dots (atlas "Dot Atlas")
// The root's rack, shelf, effects plane and dot material fields name them
// (SalonToolFields).
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

class Component;
class Object;
class Texture2D;
struct ColorRGBA32;

// Where the holders show once their tray is shown, as world points of the
// salon (the middle of each holder's touch area at the tray's place in front
// of the customer), for the touch scripts written from the layout.
struct SalonShelfLayout
{
    Vector3f comb;
    Vector3f scissors;
    Vector3f grow;
    Vector3f spray;
    Vector3f dots;
    Vector3f colour;
    Vector3f station;
    Vector3f accessoryTray;
};
SalonShelfLayout SalonShelfPoints();
// Where the accessory tray's copies wait: 0 the clip, 1 the bow, 2 the flower.
Vector3f SalonAccessoryTraySlot(int index);

// How the scene makes the shelf's assets: unlit materials in a colour,
// blended vertex-colour materials (trails), textured vertex-colour materials
// (particles and dots) and textures of given pixels.
struct ShelfAssetMakers
{
    Object* (*colour)(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets);
    Object* (*ribbon)(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets);
    Object* (*sprite)(const char* name, Texture2D* texture, dynamic_array<Object*>& assets);
    Texture2D* (*texture)(const char* name, int side, const dynamic_array<ColorRGBA32>& pixels, dynamic_array<Object*>& assets);
};

// The models' and effects' materials and textures, the station's clips and
// controller, the print's material and clip and the frame's materials.
void MakeShelfAssets(const ShelfAssetMakers& makers, dynamic_array<Object*>& assets);
void ClearShelfAssets();
// "Shelf Rig" with the "Shelf Camera" as its first child (the scene stores
// it with the screen cover under that camera).
PlayerDataGameObject ShelfRigObject();
void AddShelfObjects(dynamic_array<PlayerDataGameObject>& objects);
// The root's "toolRack", "toolShelf", "effects", "dotMaterial" and "dotDepth" fields.
std::vector<PlayerDataField> SalonToolFields();
void ConfigureShelfComponent(Component& component, const char* name);
