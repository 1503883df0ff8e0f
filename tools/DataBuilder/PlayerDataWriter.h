#pragma once
// Writes a player data folder with the engine's serialized-file writer:
//   "globalgamemanagers"          every global manager class of this build,
//                                 at local ID slot + 1, with default values
//   "globalgamemanagers.assets"   an empty PreloadData at path ID 1
//   "level0"                      the first scene: the given root game
//                                 objects, empty without them
//   "sharedassets0.assets"        the first scene's empty PreloadData
// Used by the data builder tool and by tests that start the player.
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Allocator/StlAllocator.h"

// An active root game object: a Transform, then one component of each
// listed class with its default values.
struct PlayerDataGameObject
{
    const char* name;
    dynamic_array<ClassID> componentClassIDs;
};

// Script assemblies (paths of built files) are copied into "Managed" and
// named, in order, in the script manager's assembly list.
//
// Needs the runtime initialised (the file system). Registers and
// initialises the engine's classes (and any class whose callbacks were
// registered before) for the write and cleans them up again, so it must run
// before the engine starts. False with a message on failure.
bool WritePlayerDataFolder(const char* folder, core_string& error,
                           const dynamic_array<PlayerDataGameObject>& firstSceneObjects = {},
                           const dynamic_array<core_string>& scriptAssemblies = {});
