#pragma once
// The salon's customers of our own, written from code: "Customer Rosa" (24
// head strands) and "Customer Otto" (the same and 4 beard strands), each an
// inactive template with a procedural body and head on bones (hips, neck,
// head with its eyes and jaw), a legacy Animation with a clip per role
// ("<name> Idle", "<name> Nod", the like and dislike groups, a quick
// reaction, the entrance, the two holds and the two sway poses, animating
// the neck and head), in the salon the head and hold touch handlers on its
// head target (with the hint and offer clips) and body area, its hair (HairMesh, HairDriver with its strand groups and the
// roots skinned to the head, the beard's to the jaw), its SalonCharacter
// with its clip entries, and the script assets "<name> Sounds" (a
// CharacterSoundSet over the salon's step sounds) and "<name> Overrides"
// (an AnimationOverrideSet with its id); in the menu each part with a mesh
// keeps the geometry render queue (a SetRenderQueue of 2000), so the picker's
// queues leave the hair drawn after it. "Customer Anchor" marks the seat;
// the salon's style library "Hair Styles" has an entry per mode; the "Hair
// Update Scheduler" steps the customer's hair on the worker pool.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "tools/DataBuilder/PlayerDataWriter.h"

class Object;

// Makes a coloured material among the scene's assets; null when it cannot.
typedef Object* (*CustomerMaterialMaker)(const char* name, const ColorRGBAf& colour, dynamic_array<Object*>& assets);

// The customers' clips and materials, among the salon's assets.
void MakeCustomerAssets(CustomerMaterialMaker makeMaterial, dynamic_array<Object*>& assets);
// Forgets what the last MakeCustomerAssets made.
void ClearCustomerAssets();

// Strands per strand of the recipes (1, the default: the customers' 24 head
// strands; 5 gives the default customer 120), for the data the customers are
// made into next. Values below 1 are 1.
void SetCustomerHairDensity(int density);
int CustomerHairDensity();

// The anchor, the style library and the two templates. In the salon the
// default customer wears its own look (its accessories and cloths are the
// salon's); the menu's templates take their looks from the line-ups.
void AddCustomerObjects(dynamic_array<PlayerDataGameObject>& objects, bool salon);
dynamic_array<PlayerDataScriptableAsset> CustomerScriptAssets(bool salon);
// The hair preview's model, the resource "Characters/SalonCustomer" the
// game's HairPreviewLoader copies: the default customer without its clips,
// materials and character, so only its hair is built.
inline constexpr char kCustomerPreviewPath[] = "Characters/SalonCustomer";
PlayerDataResourcePrefab CustomerPreviewPrefab();
// The game controller's customer module ("defaultCharacter", "anchor"), its
// style library and its shading module (the salon light as reference point).
std::vector<PlayerDataField> CustomerControllerFields();

// A customer's renderer gets its material, its Animation its clips, the
// anchor its place.
void ConfigureCustomerComponent(Component& component, const char* name);
// Where the salon seats its customer (the character's own place) and the
// centre of the customer's head there, for the touch scripts.
Vector3f SalonCustomerPlace();
Vector3f SalonCustomerHeadCentre();
