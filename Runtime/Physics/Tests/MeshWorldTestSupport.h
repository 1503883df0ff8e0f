#pragma once
// Body worlds with meshes: the mesh class registered, the module interface
// installed (so meshes cook their shared collision meshes through it), and
// meshes made from positions and triangles. Meshes are destroyed before the
// physics goes, so their kit meshes go back to the kit.
#include <vector>

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/Tests/RigidbodyTestSupport.h"

class MeshWorldTest : public BodyWorldTest
{
protected:
    void BeforeStartUp() override;
    void SetUp() override;
    void TearDown() override;

    // A fresh mesh named name, filled by build (may be null).
    template<class Build>
    Mesh* NewMesh(const char* name, Build build)
    {
        Mesh* mesh = NewEmptyMesh(name);
        build(*mesh);
        return mesh;
    }
    Mesh* NewEmptyMesh(const char* name);
    // One submesh of the topology over the positions.
    Mesh* NewMesh(const char* name, const std::vector<Vector3f>& positions, const std::vector<uint32_t>& indices,
                  int topology = 0);
    // An active object at the position with a mesh collider on the mesh.
    MeshCollider* MakeMeshCollider(const char* name, const Vector3f& position, Mesh* mesh, bool convex,
                                   const Vector3f& scale = Vector3f(1, 1, 1));
    void DestroyMesh(Mesh* mesh);

    std::vector<Mesh*> meshes;
};

MeshCollider* MeshColliderOf(GameObject* gameObject);
