#pragma once
// The narrow physics service a mesh needs to cook, load and release its shared
// collision meshes. The physics module's interface (IPhysics, Player) derives
// from it and registering that module fills this slot too; without a physics
// module the slot stays null and the mesh's collision calls answer null.
#include <cstddef>

class Mesh;
class Matrix4x4f;

class IMeshPhysics
{
public:
    virtual ~IMeshPhysics() {}
    // A convex (true) or triangle (false) physics mesh cooked from the mesh's
    // positions and triangle-list indices after the transform; null on failure.
    virtual void* CreateCollisionMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform, int flags) = 0;
    // A physics mesh created from cooked bytes.
    virtual void* CreateMeshFromBakedData(bool convex, const void* bytes, size_t byteCount) = 0;
    virtual void ReleaseTriangleMesh(void* triangleMesh) = 0;
    virtual void ReleaseConvexMesh(void* convexMesh) = 0;
};

// Main thread (and the loading thread while a mesh initialises); the slot
// does not own the object.
IMeshPhysics* GetMeshPhysics();
void SetMeshPhysics(IMeshPhysics* physics);
