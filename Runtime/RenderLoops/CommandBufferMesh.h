#pragma once
// The mesh a command names, kept apart from the device headers (the mesh's
// channel layout record clashes with the device's).
#include <cstdint>

class Mesh;

// Null when the instance ID names no mesh.
Mesh* ResolveCommandBufferMesh(int32_t instanceID);
