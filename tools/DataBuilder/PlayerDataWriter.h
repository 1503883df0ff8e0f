#pragma once
// Writes a player data folder with the engine's serialized-file writer:
//   "globalgamemanagers"          every global manager class of this build,
//                                 at local ID slot + 1, with default values;
//                                 the build settings list the sample scenes,
//                                 the player settings name the product
//   "globalgamemanagers.assets"   an empty PreloadData at path ID 1
//   "level0"                      the first scene: the assets the options
//                                 make for it, then the given root game
//                                 objects; empty without them
//   "level1", ...                 the later scenes of the options, each with
//                                 "sharedassets<i>.assets" holding an empty
//                                 PreloadData
//   "sharedassets0.assets"        the first scene's PreloadData, listing the
//                                 sample meshes (ProceduralMeshes.h) stored
//                                 after it from path ID 2, plain and at
//                                 compression level 1, then (with the
//                                 audio classes registered) the sample
//                                 tone's two audio clips
//   "sharedassets0.resource"      the tone's WAV and Ogg Vorbis files
//                                 (SampleAudioClips.h)
//   "velmo default resources"     the built-in resources (BuiltinResourcesWriter.h)
//   "Raw/sample.bundle"           a small asset bundle (SampleBundleWriter.h)
//   "resources.assets"            the resources-folder assets and prefabs of
//                                 the options, when there are any
// Used by the data builder tool and by tests that start the player.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector3.h"

#include <functional>
#include <string>
#include <vector>

class Component;

// A value a recipe gives a script field by name. The writer sets it on the
// behaviour's script object through the script runtime and the engine's own
// field transfer writes it; a value whose kind the field does not hold is an
// error of the write.
enum class PlayerDataValueKind
{
    kInt,        // number (int)
    kFloat,      // number
    kBool,       // number != 0
    kString,     // text
    kEnum,       // number (the member's value)
    kVector2,    // vector[0..1]
    kVector3,    // vector[0..2]
    kQuaternion, // vector x, y, z, w
    kColor,      // vector r, g, b, a
    kColor32,    // vector r, g, b, a in 0-255
    kLayerMask,  // number (the mask)
    kCurve,      // keys: time, value pairs; tangents 0
    kGradient,   // keys: r, g, b, time; alphaKeys: alpha, time
    kIntArray,   // ints
    kFloatArray, // keys (an array or a list)
    kVector3Array, // keys, three a vector (an array or a list)
    kVector2Array, // keys, two a vector
    kRecord,     // records[0]: the fields of one serializable class
    kRecordList, // records: the fields of each element of an array or list
    kReference,  // text: "<game object>" or "<game object>/<class>" of the same
                 // scene (a native class or a script class), "asset:<name>", or
                 // "builtin:<one of the options' builtinReferences>"
    kReferenceList, // texts: references as above, the elements of an array or a list
};

struct PlayerDataField;
struct PlayerDataValue
{
    PlayerDataValueKind kind = PlayerDataValueKind::kInt;
    double number = 0;
    std::string text;
    float vector[4] = {0, 0, 0, 0};
    std::vector<float> keys;
    std::vector<float> alphaKeys;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<std::vector<PlayerDataField>> records;
};

struct PlayerDataField
{
    std::string name;
    PlayerDataValue value;
};

// A script behaviour by its script class; its script asset is written into
// the same scene file.
struct PlayerDataScript
{
    core_string className;
    core_string nameSpace;
    core_string assemblyName; // file name, "Game.dll"
    // The script's serialized fields in their stored layout, written after
    // the behaviour's own fields. The writer runs without the script runtime
    // and cannot describe them, so a scene holding any is written without
    // type trees (as player builds are) and read by the native reader.
    dynamic_array<uint8_t> fieldData;
    // Fields set by name (options.scriptFields).
    std::vector<PlayerDataField> fields = {};
    // The script asset's execution order: lower wakes and updates first.
    int executionOrder = 0;
};

class Mesh;

// A game object holding a Transform, below a root game object; with a mesh
// builder also a mesh filter and a mesh renderer showing that mesh.
struct PlayerDataChild
{
    const char* name;
    int parent; // index of an earlier child of the same root; -1: the root
    Vector3f localPosition;
    void (*buildMesh)(Mesh& mesh) = nullptr;
    Vector3f localScale = Vector3f(1.0f, 1.0f, 1.0f);
    // Degrees about x, y and z.
    Vector3f localEuler = Vector3f(0.0f, 0.0f, 0.0f);
    // Further components (a collider) and script behaviours of the child,
    // after its mesh components.
    dynamic_array<ClassID> componentClassIDs = {};
    dynamic_array<PlayerDataScript> scripts = {};
    // False: stored inactive (a part its root's script switches on).
    bool active = true;
};

// An active root game object: a Transform, then one component of each
// listed class with its default values, then its script behaviours, then
// its children.

struct PlayerDataGameObject
{
    const char* name;
    dynamic_array<ClassID> componentClassIDs;
    dynamic_array<PlayerDataScript> scripts;
    // When set: a mesh of the scene file built by it, shown by the object's
    // skinned renderer or mesh filter (written before the game object).
    void (*buildMesh)(Mesh& mesh) = nullptr;
    dynamic_array<PlayerDataChild> children = {};
    // The object's skinned renderer lists the children as its bones, in
    // order, the first as its root bone.
    bool childrenAreBones = false;
    // False: stored inactive (a template the game copies with Instantiate).
    bool active = true;
};

// A script asset of the game (a ScriptableObject class) stored among a
// scene's assets under its name, with its fields set by name
// (options.scriptFields); references name it "asset:<name>".
struct PlayerDataScriptableAsset
{
    const char* name;
    PlayerDataScript script;
    // A state-machine behaviour: "<controller>/<state path>" names the
    // animator controller among the scene's assets and the state ("<state
    // machine>.<state>") on controllerLayer whose behaviours it joins.
    const char* controllerState = nullptr;
    int32_t controllerLayer = 0;
};

// An asset of the resources folders, found by Resources.Load under its path.
struct PlayerDataResource
{
    core_string path;
    Object* asset;
};

// A game object hierarchy of the resources folders (a prefab), found by
// Resources.Load under its path; stored never active, Instantiate makes live
// copies. Its fields' references name objects of the resources file: the
// prefabs' game objects and components, and "asset:<name>" the assets of
// makeResourceAssets.
struct PlayerDataResourcePrefab
{
    core_string path;
    PlayerDataGameObject root;
};

// The sample scenes in build order; entry i is stored as "level<i>".
struct PlayerDataOptions
{
    dynamic_array<core_string> scenePaths = {core_string("Assets/Scenes/Salon.velmo")};
    // The root game objects of the scenes after the first, in build order
    // (scenePaths names them too).
    dynamic_array<dynamic_array<PlayerDataGameObject>> laterScenes;
    // Tests of damaged data: a global manager slot left out of the file, -1 none.
    int omittedManagerSlot = -1;
    // Tests of damaged data: a global manager of this slot also stored last in
    // every scene file, -1 none.
    int sceneGlobalManagerSlot = -1;
    // Script assemblies (paths of built files), copied into "Managed" and
    // named, in order, in the script manager's assembly list.
    dynamic_array<core_string> scriptAssemblies;
    // Libraries the script assemblies reference, copied into "Managed" beside
    // them but not listed (they hold no scripts).
    dynamic_array<core_string> libraryAssemblies;
    // Sets the values of each scene component after its defaults; null
    // keeps the defaults.
    void (*configureComponent)(Component& component) = nullptr;
    // Sets the values of each global manager and of each scene's render
    // settings after their defaults; null keeps the defaults.
    void (*configureSettings)(Object& settings) = nullptr;
    // When set, the first scene stores its own lightmap settings, given
    // their values after their defaults by this. Null: none stored (the
    // player makes default ones).
    void (*configureFirstSceneLightmaps)(Object& settings) = nullptr;
    // Makes assets stored in the first scene's file ahead of its game
    // objects, so its components can refer to them (and to the stand-ins of
    // builtinReferences); the writer deletes them after the write. Shaders
    // among them are stored in the scene's shared assets instead (after the
    // sample assets in "sharedassets0.assets", after makeLaterSharedAssets'
    // for a later scene): the player integrates the materials of a scene
    // file before the scene's other objects, so their shaders must be loaded
    // as assets ahead of them. Null: none.
    void (*makeFirstSceneAssets)(dynamic_array<Object*>& assets) = nullptr;
    // The same for the later scenes, by build index (1, 2, ...). Null: none.
    void (*makeLaterSceneAssets)(size_t buildIndex, dynamic_array<Object*>& assets) = nullptr;
    // Assets of a later scene stored in its "sharedassets<i>.assets" (listed
    // by its PreloadData), made before the scene's own assets, which may
    // refer to them. The player has them loaded before the scene's objects
    // wake: a material waking before its shader in the same file loses its
    // saved values, so shaders go here. Null: none.
    void (*makeLaterSharedAssets)(size_t buildIndex, dynamic_array<Object*>& assets) = nullptr;
    // Rows of the built-in resources file the scenes refer to ("<name>", its
    // first row, or "<name>/<class>"): while a scene
    // is written each has a stand-in object (PlayerDataBuiltinStandIn), and
    // references to it are stored into that file (the scene's first external).
    dynamic_array<const char*> builtinReferences;
    // The script runtime runs over the copied assemblies while the folder is
    // written: every script behaviour gets its script object (an error when
    // its class is missing), its recipe's fields are set by name, and it is
    // written with its fields and type trees by the engine's own transfer.
    bool scriptFields = false;
    // The script assets of each scene, by build index (may be shorter).
    std::vector<dynamic_array<PlayerDataScriptableAsset>> scriptableAssets;
    // Makes the resources-folder assets, stored in "resources.assets" and
    // listed by path in the resource manager; the writer deletes them after
    // the write. Null: none.
    void (*makeResourceAssets)(dynamic_array<PlayerDataResource>& resources) = nullptr;
    // Prefabs stored after those assets in "resources.assets" and listed the
    // same way (the components' values from configureComponent, the
    // behaviours' fields set by name with scriptFields).
    std::vector<PlayerDataResourcePrefab> resourcePrefabs;
};

// While a scene's assets are made: the scene stores these bytes (in the
// stand-in's class's stored form) in place of the stand-in, for objects whose
// class cannot be given its stored fields (a shader's source and programs).
void PlayerDataStoreRawObject(Object& standIn, const dynamic_array<uint8_t, kMemSerialization>& bytes);

// The stand-in of a built-in resource row named in builtinReferences, for
// configureComponent; 0 outside a scene write or for other names.
InstanceID PlayerDataBuiltinStandIn(const char* name);

// Needs the runtime initialised (the file system). Registers and
// initialises the engine's classes (and any class whose callbacks were
// registered before) for the write and cleans them up again, so it must run
// before the engine starts. False with a message on failure.
bool WritePlayerDataFolder(const char* folder, core_string& error,
                           const dynamic_array<PlayerDataGameObject>& firstSceneObjects = {},
                           const PlayerDataOptions& options = PlayerDataOptions());

// Writes a file whole; false with "could not write <path>".
bool WriteWholeFile(const core_string& path, const void* data, size_t size, core_string& error);

// Makes the folder (an uncreatable one is named as given), runs write into
// "<folder>.partial" beside it and moves the result into the folder's place.
// On failure neither the partial folder nor anything in the output folder is
// left (what an earlier build left would be taken for this one): a player
// must not run half a build.
bool WriteDataFolderWhole(const char* folder, core_string& error, const std::function<bool(const char* into, core_string& error)>& write);
