#pragma once
// The golden test scene: a player data folder whose first scene holds a
// textured plane (8x8 checker), a lit cube and sphere on it, a transparent
// quad in front of the cube, a camera clearing to a six-sided skybox, a
// directional light with hard shadows and a point light; linear fog; a
// behaviour turning the cube by a finger's horizontal drag; one
// quality level with hard shadows, one cascade, distance 20. Every value is
// fixed, so two builds give the same bytes.
#include "Runtime/Allocator/StlAllocator.h"

struct GoldenSceneOptions
{
    bool fog = true;
    // The camera's rendering path: forward, deferred shading, or the light
    // pre-pass.
    bool deferred = false;
    // The transparent quad in front of the cube; without it the frame shows
    // the opaque scene alone.
    bool glass = true;
    bool prePass = false;
    // Built script assemblies copied into the folder: the engine's own, then
    // the one holding "VelmoGolden.GoldenCubeDrag", which the cube runs.
    core_string engineAssembly;
    core_string goldenAssembly;
};

// Needs the runtime initialised; false with a message on failure.
bool WriteGoldenDataFolder(const char* folder, const GoldenSceneOptions& options, core_string& error);
