#pragma once
// The mesh a command names, kept apart from the interpreter's device code.
#include <cstdint>

class Mesh;

// Null when the instance ID names no mesh.
Mesh* ResolveCommandBufferMesh(int32_t instanceID);
