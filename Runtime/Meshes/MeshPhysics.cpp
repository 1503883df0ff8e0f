/*
 * Holds one physics service pointer, null until SetMeshPhysics stores another.
 */
#include "Runtime/Meshes/MeshPhysics.h"

namespace
{
IMeshPhysics* s_MeshPhysics = nullptr;
}

IMeshPhysics* GetMeshPhysics()
{
    return s_MeshPhysics;
}

void SetMeshPhysics(IMeshPhysics* physics)
{
    s_MeshPhysics = physics;
}
