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
// Used by the data builder tool and by tests that start the player.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Vector3.h"

class Component;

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
};

// A game object holding only a Transform, below a root game object.
struct PlayerDataChild
{
    const char* name;
    int parent; // index of an earlier child of the same root; -1: the root
    Vector3f localPosition;
};

// An active root game object: a Transform, then one component of each
// listed class with its default values, then its script behaviours, then
// its children.
class Mesh;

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
    // Sets the values of each scene component after its defaults; null
    // keeps the defaults.
    void (*configureComponent)(Component& component) = nullptr;
    // Sets the values of each global manager and of each scene's render
    // settings after their defaults; null keeps the defaults.
    void (*configureSettings)(Object& settings) = nullptr;
    // Makes assets stored in the first scene's file ahead of its game
    // objects, so its components can refer to them (and to the stand-ins of
    // builtinReferences); the writer deletes them after the write. Null: none.
    void (*makeFirstSceneAssets)(dynamic_array<Object*>& assets) = nullptr;
    // Rows of the built-in resources file the scenes refer to: while a scene
    // is written each has a stand-in object (PlayerDataBuiltinStandIn), and
    // references to it are stored into that file (the scene's first external).
    dynamic_array<const char*> builtinReferences;
};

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
