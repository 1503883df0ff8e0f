/*
 * Cooks a mesh's shared convex and triangle collision meshes on demand through the physics
 * interface, keeps each pointer until release, and treats absent physics as a cook that yields
 * null.
 */
#include "Runtime/Meshes/MeshCollisionData.h"

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshPhysics.h"

namespace
{
void* Cook(Mesh& mesh, bool convex)
{
    IMeshPhysics* physics = GetMeshPhysics();
    if (physics == nullptr)
        return nullptr;
    Matrix4x4f identity;
    identity.SetIdentity();
    return physics->CreateCollisionMesh(mesh, convex, identity, 0);
}
}

void MeshCollisionData::MarkStale()
{
    if (m_Convex != nullptr || m_Triangle != nullptr)
        m_Stale = true;
}

void MeshCollisionData::Release()
{
    IMeshPhysics* physics = GetMeshPhysics();
    if (m_Triangle != nullptr)
    {
        // Without physics the pointer is only dropped; nulling it is what lets a second call do
        // nothing.
        if (physics != nullptr)
            physics->ReleaseTriangleMesh(m_Triangle);
        m_Triangle = nullptr;
    }
    if (m_Convex != nullptr)
    {
        if (physics != nullptr)
            physics->ReleaseConvexMesh(m_Convex);
        m_Convex = nullptr;
    }
}

void MeshCollisionData::CreateFromUsageFlags(Mesh& mesh)
{
    const int flags = mesh.GetMeshUsageFlags();
    // Flags of 6 cook both kinds; one that already exists is left alone, stale or not.
    if ((flags & 4) != 0 && m_Triangle == nullptr)
        m_Triangle = Cook(mesh, false);
    if ((flags & 2) != 0 && m_Convex == nullptr)
        m_Convex = Cook(mesh, true);
}

void* MeshCollisionData::GetConvex(Mesh& mesh)
{
    if (m_Convex == nullptr)
        m_Convex = Cook(mesh, true);
    return m_Convex;
}

void* MeshCollisionData::GetTriangle(Mesh& mesh)
{
    if (m_Triangle == nullptr)
        m_Triangle = Cook(mesh, false);
    return m_Triangle;
}
