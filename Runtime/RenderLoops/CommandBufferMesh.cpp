/*
 * Resolves a command's instance ID through a checked cast, so other object types give null.
 */
#include "Runtime/RenderLoops/CommandBufferMesh.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Meshes/Mesh.h"

Mesh* ResolveCommandBufferMesh(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<Mesh*>(DereferenceInstanceID(instanceID)) : nullptr;
}
