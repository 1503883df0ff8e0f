#pragma once
// Writes a player data folder with the engine's serialized-file writer:
//   "globalgamemanagers"          every global manager class of this build,
//                                 at local ID slot + 1, with default values
//   "globalgamemanagers.assets"   an empty PreloadData at path ID 1
//   "level0"                      an empty scene
//   "sharedassets0.assets"        the first scene's empty PreloadData
// Used by the data builder tool and by tests that start the player.
#include "Runtime/Containers/StlAllocator.h"

// Needs the runtime initialised (the file system). Registers and
// initialises the engine's classes for the write and cleans them up again,
// so it must run before the engine starts. False with a message on failure.
bool WritePlayerDataFolder(const char* folder, core_string& error);
