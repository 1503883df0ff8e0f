#pragma once
// Writes the built-in resources file ("velmo default resources"): one object
// per row of the engine's built-in resource table at its local file ID.
// Classes this build registers are written with their default values and
// the row's name (meshes with the geometry of ProceduralMeshes.h); the others as a named object with a type tree naming
// only m_Name, so a build that has the class reads it with the field
// checks of type trees.
#include "Runtime/Allocator/StlAllocator.h"

// Needs the classes initialised. False with a message on failure.
bool WriteBuiltinResourcesFile(const char* path, core_string& error);
