#pragma once
// The game's data: its three scenes by build index, written from code.
//   0 "Assets/Scenes/Loader.velmo"  the loader: empty so far
//   1 "Assets/Scenes/Menu.velmo"    the menu: camera, sun, floor and back wall
//   2 "Assets/Scenes/Salon.velmo"   the salon: camera, sun, floor, back and
//                                   side walls
// Floors and walls are quads drawn with a lit material each (a white texture
// tinted by the material's colour). Every value is fixed, so two builds give
// the same bytes.
#include "Runtime/Allocator/StlAllocator.h"

struct GameDataOptions
{
    // Built script assemblies copied into the folder: the engine's own and
    // the game's.
    core_string engineAssembly;
    core_string gameAssembly;
    // When set, a game test assembly also copied: the loader scene then holds
    // "Game Test Runner" with its KavoSalon.Tests.GameTestRunner, which runs
    // the assembly's tests in the player loop.
    core_string testAssembly;
};

// Needs the runtime initialised; false with a message on failure.
bool WriteGameDataFolder(const char* folder, const GameDataOptions& options, core_string& error);
